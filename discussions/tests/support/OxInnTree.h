#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Debian's INN on 127.0.0.1 in a private tree (inn_tree.sh): the group
// misc.test and one reader, User with Password, who must log on. innd starts
// only as root (it then runs as news): SkipReason says why it cannot run
// here, and tests skip with it.
class TOxInnTree {
public:
    TOxInnTree();
    ~TOxInnTree();
    TOxInnTree(const TOxInnTree&) = delete;
    TOxInnTree& operator=(const TOxInnTree&) = delete;

    // Empty where INN can run.
    static QString SkipReason();
    // Makes the tree and starts innd; false with ErrorText.
    bool Start();
    void Stop();
    // ctlinnd with the tree's settings; its output.
    QString Ctlinnd(const QStringList& arguments);
    // A group made at once (ctlinnd newgroup).
    bool NewGroup(const QString& name);

    quint16 Port() const { return FPort; }
    QString ErrorText() const { return FErrorText; }
    const QString User = QStringLiteral("ann");
    const QString Password = QStringLiteral("s3cret");

private:
    QProcessEnvironment Environment() const;
    bool WaitForListening();

    // Outside the test's private temporary folder, which news cannot enter.
    QTemporaryDir FFolder { QStringLiteral("/tmp/corvelle-inn-XXXXXX") };
    QProcess FInnd;
    QString FTree;
    QString FErrorText;
    quint16 FPort = 0;
    bool FMade = false;
};
