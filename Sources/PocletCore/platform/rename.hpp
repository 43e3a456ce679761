// Moving a file or folder to a name without ever replacing what is there.
// Linux offers this as renameat2 with RENAME_NOREPLACE; volumes that lack it
// get a reservation instead: the name is taken first with an exclusive create,
// and the plain rename then only ever replaces that reservation.
#pragma once

#include <string>

namespace platform {

// A rename call: 0 on success, else the errno.
using RenameCall = int (*)(const std::string& from, const std::string& to);

// The exclusive rename (renameat2 with RENAME_NOREPLACE): EEXIST when the
// target is taken.
int renameExclusive(const std::string& from, const std::string& to);

// The plain rename, which replaces what is at the target.
int renamePlain(const std::string& from, const std::string& to);

// The calls renameNoReplace makes, so tests can stand in a volume without the
// exclusive rename and another process that takes a name meanwhile.
struct RenameCalls {
    RenameCall exclusive = renameExclusive;
    RenameCall plain = renamePlain;
};

// True for the errnos by which a volume says it has no exclusive rename.
bool lacksExclusiveRename(int err);

// Reserves `to` (an empty folder when `from` is a folder, an empty file
// otherwise, both created exclusively and without following links) and renames
// `from` onto the reservation with the plain rename. 0, or the errno: EEXIST
// when the name is taken or the reservation was filled meanwhile. A failed
// move removes the reservation when it is still the one made here.
int renameOntoReservation(const std::string& from, const std::string& to, RenameCall plain = renamePlain);

// Renames `from` to `to` unless something exists at `to`: the exclusive rename,
// or the reservation where the volume has none. 0, or the errno (EEXIST when
// the target is taken).
int renameNoReplace(const std::string& from, const std::string& to, const RenameCalls& calls = {});

}  // namespace platform
