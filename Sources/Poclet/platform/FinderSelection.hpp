// Reading the file manager's selection: our extension sees every selection the
// file manager hands it and serves the last one on the session bus. The call is
// asynchronous with a bound, so a slow or hung extension never blocks the
// interface thread.
#pragma once

#include <QObject>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace FinderSelection {

// Where the extension serves it: LastSelection() -> (as uris), every URI of the
// last selection (non-file ones too) in the file manager's order.
inline constexpr char service[] = "com.qmor.Poclet.Finder";
inline constexpr char path[] = "/com/qmor/Poclet/Finder";
inline constexpr char interface[] = "com.qmor.Poclet.Finder";
inline constexpr char method[] = "LastSelection";

// Asks for the selection and calls `done` once, on `context`'s thread, with the
// URIs, or with nothing when the extension is not on the bus, fails, answers
// something else or does not answer within `bound`. Nothing is called when
// `context` goes away first.
void read(std::chrono::milliseconds bound, QObject* context,
          std::function<void(std::optional<QStringList> uris)> done);

}  // namespace FinderSelection
