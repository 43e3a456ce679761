// A drag source for the shell's tests, apart from the code under test: a small
// window that starts a drag of the URIs on its command line (offering copy and
// move, as a file manager does) when the first button goes down in it. It
// prints "window <id>" once it is shown and "dropped <action>" when the drag
// is over: "copy" or "move" when a target took it, "none" when nobody did.
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <cstdio>

namespace {

class Source : public QWidget {
public:
    explicit Source(QList<QUrl> urls) : urls_(std::move(urls)) {
        setWindowTitle(QStringLiteral("drag source"));
        resize(160, 120);
        move(80, 200);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return;
        auto* data = new QMimeData;
        data->setUrls(urls_);
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
        const char* name = action == Qt::CopyAction ? "copy" : action == Qt::MoveAction ? "move" : "none";
        std::printf("dropped %s\n", name);
        std::fflush(stdout);
    }

private:
    QList<QUrl> urls_;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QList<QUrl> urls;
    for (int i = 1; i < argc; ++i) urls << QUrl::fromEncoded(argv[i]);
    Source source(urls);
    source.show();
    QTimer::singleShot(0, &source, [&source] {
        std::printf("window %llu\n", static_cast<unsigned long long>(source.winId()));
        std::fflush(stdout);
    });
    return app.exec();
}
