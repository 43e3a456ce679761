// What the pack options sheet holds while it is open, and what follows from
// it: which items show, whether the pack button may be pressed, and the
// options it queues. Kept apart from the widgets so every rule is one plain
// function of the typed values.
#pragma once

#include "model/Works.hpp"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

struct PackForm {
    QList<QUrl> urls;              // the files and folders to pack, in the order chosen
    bool requirePassword = false;  // the password is mandatory (a protected pack)
    std::optional<QString> folder; // the destination folder's path; none: where the job puts it
    QString name;                  // the archive name as typed
    bool separate = false;         // one archive per item
    bool protect = false;          // password wanted (only read without requirePassword)
    QString secret;                // the password
    QString confirm;               // the password typed again

    // The toggle for one archive per item is offered for two items or more.
    bool offersSeparate() const { return urls.size() >= 2; }
    // The name field shows while one archive is made.
    bool asksName() const { return !separate; }
    // The password fields show when the password is required or wanted.
    bool asksPassword() const { return requirePassword || protect; }

    // The pack button may be pressed: always without a password; with one,
    // only for a non-empty password without a NUL character that equals its
    // confirmation byte for byte in UTF-8 (so a composed and a decomposed
    // form of one Korean text do not match).
    bool valid() const;
    // The mismatch text shows once the confirmation holds a character.
    bool showsMismatch() const { return !confirm.isEmpty() && !valid(); }

    // "암호 압축" or "압축 옵션", and the symbol beside it.
    QString title() const;
    QString symbol() const;
    // "각각 압축" while one archive per item is made, else "압축".
    QString packTitle() const;
    // The items' names joined with ", ".
    QString names() const;
    // The archive's file name the typed name gives; none when it gives none
    // (the job then names the archive itself).
    std::optional<QString> archiveName() const;

    // What the pack button queues.
    Works::Options options() const;
};
