// A small program of the tests' own that offers data for a drag as another
// program on the desktop does: it shows a window at the place given and starts
// a drag the moment a button is pressed on it. The X server's pointer, moved
// by the test, takes the drag over other windows.
//
//   cvdragsource X Y W H [--format MIME FILE]... [--urls URL...]
//
// Each format's bytes are read from FILE; --urls offers text/uri-list (and the
// plain text the desktop's file managers add). It writes "shown" once its
// window is on the screen and "ended ACTION" when the drag is over, and ends
// some time later or when terminated.
#include <QApplication>
#include <QDrag>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QTextStream>
#include <QTimer>
#include <QUrl>

#include <cstdio>

namespace {

class TDragSource : public QLabel {
public:
    explicit TDragSource(QMimeData* data)
        : FData(data)
    {
        setText(QStringLiteral("Drag me"));
        setAlignment(Qt::AlignCenter);
        setAutoFillBackground(true);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton || !FData)
            return;
        auto* drag = new QDrag(this);
        drag->setMimeData(FData);
        FData = nullptr;
        const Qt::DropAction done = drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction);
        const char* name = done == Qt::CopyAction ? "copy"
            : done == Qt::MoveAction              ? "move"
            : done == Qt::LinkAction              ? "link"
                                                  : "none";
        std::printf("ended %s\n", name);
        std::fflush(stdout);
        // The target reads the data after the drop, from this process: it
        // stays a while, as a file manager does.
        QTimer::singleShot(30000, qApp, &QCoreApplication::quit);
    }

    void showEvent(QShowEvent* event) override
    {
        QLabel::showEvent(event);
        // Mapped and drawn a moment later; the test waits for the line.
        QTimer::singleShot(200, this, [] {
            std::printf("shown\n");
            std::fflush(stdout);
        });
    }

private:
    QMimeData* FData;
};

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 5) {
        std::fprintf(stderr, "usage: cvdragsource X Y W H [--format MIME FILE]... [--urls URL...]\n");
        return 2;
    }
    auto* data = new QMimeData;
    for (int i = 5; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--format") && i + 2 < args.size()) {
            QFile file(args[i + 2]);
            if (!file.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "cannot read %s\n", qPrintable(args[i + 2]));
                return 2;
            }
            data->setData(args[i + 1], file.readAll());
            i += 2;
        } else if (args[i] == QLatin1String("--urls")) {
            QList<QUrl> urls;
            QStringList texts;
            for (++i; i < args.size(); ++i) {
                urls << QUrl(args[i]);
                texts << (urls.last().isLocalFile() ? urls.last().toLocalFile() : args[i]);
            }
            data->setUrls(urls);
            data->setText(texts.join(QLatin1Char('\n')));
        } else {
            std::fprintf(stderr, "unknown argument %s\n", qPrintable(args[i]));
            return 2;
        }
    }
    TDragSource window(data);
    window.setWindowFlag(Qt::FramelessWindowHint);
    window.setGeometry(args[1].toInt(), args[2].toInt(), args[3].toInt(), args[4].toInt());
    window.show();
    return app.exec();
}
