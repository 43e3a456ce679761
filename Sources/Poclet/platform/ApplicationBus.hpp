// The application's own place on the session bus: the name com.qmor.Poclet
// with org.freedesktop.Application (a launch again, documents opened with the
// application) and com.qmor.Poclet.Services on /com/qmor/Poclet. Owning the
// name is what keeps one instance per session: a second launch finds it
// taken and hands its files to the owner. The header speaks Qt Core only; the
// calls reach the application through a Receiver, on the main thread.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class ApplicationBus {
public:
    static constexpr const char* name = "com.qmor.Poclet";
    static constexpr const char* path = "/com/qmor/Poclet";

    // The seven Services, each (as uris) -> (s refusal).
    enum class Service { pack, rename, unpack, unpackHere, unpackFolder, protectedPack, preview };

    // What the calls reach. Every method runs on the main thread, from the
    // event loop, and answers at once.
    class Receiver {
    public:
        virtual ~Receiver() = default;
        // org.freedesktop.Application.Activate: the user launched the
        // application again.
        virtual void activate() = 0;
        // org.freedesktop.Application.Open, the URIs as they came.
        virtual void open(const QStringList& uris) = 0;
        // Where a Service's answer goes: its refusal, "" when it took the work.
        using Answer = std::function<void(const QString& refusal)>;
        // A Service. It answers through `answer` once, at once or after a few
        // turns of the event loop (a long list of files is taken a slice at
        // a time, so the window keeps drawing meanwhile).
        virtual void service(Service service, const QStringList& uris, Answer answer) = 0;
        // PerformService by its menu title: false, with no answer, when no
        // Service has that title (the caller then gets an error, as for a
        // Service that cannot be performed); otherwise as service().
        virtual bool performService(const QString& title, const QStringList& uris, Answer answer) = 0;
        // After the answer to one of the calls above has gone out.
        virtual void handled() = 0;
    };

    enum class Claim {
        owned,  // this process serves the name now
        taken,  // another process has it: hand over and leave
        noBus,  // no session bus: run alone, without Services
    };

    explicit ApplicationBus(Receiver& receiver);
    ~ApplicationBus();
    ApplicationBus(const ApplicationBus&) = delete;
    ApplicationBus& operator=(const ApplicationBus&) = delete;

    // Puts the interfaces on the object first, then asks for the name, so the
    // call that made the bus start this process finds them in place.
    Claim claim();

    // From a second launch: Open(uris) on the instance that owns the name,
    // or Activate when there are none. True when that instance answered.
    static bool handOver(const QStringList& uris);

    // The bus started this process to deliver a call (DBUS_STARTER_BUS_TYPE).
    static bool startedByBus();

private:
    struct Objects;
    Receiver& receiver_;
    std::unique_ptr<Objects> objects_;
};
