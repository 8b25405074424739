// Headers that nearly every library unit parses, precompiled once for every
// library and program of the tree. Only the standard library and Qt Core,
// Gui and Widgets: their headers read no macro that differs between the
// targets (the QT_*_LIB definitions), so one header fits them all. The core
// libraries are compiled without Gui's and Widgets' include folders: should
// the header ever have to be parsed there (GCC rejects a precompiled header
// whose options do not fit, -Winvalid-pch), it gives them Qt Core only, and
// the linker still keeps widgets out of them.
#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QLocale>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QVariant>

#if __has_include(<QWidget>)
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWidget>
#endif

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>
