// The one error of the core library: every core operation that fails throws a
// PocletError, and the application shows its description unchanged. It is an
// exception whose what() is that description, so any caught error can be
// shown through one call.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

struct PocletError : std::exception {
    // In this order; the first six carry a payload.
    enum class Kind {
        partial,         // count, name: placed `count` items, then failed to place `name`
        cannotRead,      // name
        cannotWrite,     // name
        damaged,         // name
        unsupported,     // name
        unsafePath,      // name
        archiveChanged,
        cancelled,
        noSpace,
        notZip,
        encrypted,
        wrongPassword,
        volume,
        emptyEncrypted,
        moduleMissing,
        tooMany,
        nothingToPack,
        nothingInside,
    };

    static PocletError partial(std::int64_t count, std::string name);
    static PocletError cannotRead(std::string name);
    static PocletError cannotWrite(std::string name);
    static PocletError damaged(std::string name);
    static PocletError unsupported(std::string name);
    static PocletError unsafePath(std::string name);
    static PocletError archiveChanged();
    static PocletError cancelled();
    static PocletError noSpace();
    static PocletError notZip();
    static PocletError encrypted();
    static PocletError wrongPassword();
    static PocletError volume();
    static PocletError emptyEncrypted();
    static PocletError moduleMissing();
    static PocletError tooMany();
    static PocletError nothingToPack();
    static PocletError nothingInside();

    Kind kind() const { return kind_; }
    std::int64_t count() const { return count_; }      // partial only, else 0
    const std::string& name() const { return name_; }  // the first six only, else empty

    // The fixed Korean text of the case, with its payload put in.
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    // Same case and equal payloads; names compare under canonical equivalence.
    bool operator==(const PocletError& other) const;

private:
    PocletError(Kind kind, std::int64_t count, std::string name);

    Kind kind_;
    std::int64_t count_;
    std::string name_;
    std::string description_;
};
