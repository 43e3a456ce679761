// Every post goes to the application object's event queue, so the order of
// posts is the order of delivery; the lock makes "still open" and the post one
// step, so close() never races a post that is half done.
#include "model/Mailbox.hpp"

#include <QCoreApplication>
#include <QMetaObject>

void Mailbox::post(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    QCoreApplication* app = QCoreApplication::instance();
    if (!open_ || app == nullptr) return;
    QMetaObject::invokeMethod(
        app, [self = shared_from_this(), work = std::move(work)] {
            if (self->isOpen()) work();
        },
        Qt::QueuedConnection);
}

void Mailbox::close() {
    std::lock_guard lock(mutex_);
    open_ = false;
}

bool Mailbox::isOpen() {
    std::lock_guard lock(mutex_);
    return open_;
}
