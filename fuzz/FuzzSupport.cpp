/*
 * Gives a fuzz run one temporary folder and an environment that points into it. The folder is made
 * on first use and shared by all functions here. OxFuzzInit does its work once and returns at once
 * after that, so it can be called for each input.
 */
#include "FuzzSupport.h"

#include "OxCvInclude.h"
#include "OxTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

namespace {

QTemporaryDir& RunFolder()
{
    static QTemporaryDir folder;
    return folder;
}

} // namespace

void OxFuzzInit()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    const QString root = RunFolder().path();
    QDir().mkpath(root + QStringLiteral("/registry"));
    QDir().mkpath(root + QStringLiteral("/tmp"));
    // The variables must be set before the application object is made, since Qt reads its logging
    // rules at start-up.
    qputenv("CORVELLE_REGISTRY_ROOT", QFile::encodeName(root + QStringLiteral("/registry")));
    qputenv("TMPDIR", QFile::encodeName(root + QStringLiteral("/tmp")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + QStringLiteral("/config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root + QStringLiteral("/data")));
    qputenv("XDG_STATE_HOME", QFile::encodeName(root + QStringLiteral("/state")));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's warnings about bad input would drown the fuzzer's own output.
    qputenv("QT_LOGGING_RULES", "*.debug=false;*.warning=false");
    gTempDirectory = OxFuzzCleanFolder(QStringLiteral("pending"));
    OxEnsureCoreApplication();
}

QString OxFuzzFolder()
{
    return RunFolder().path();
}

QString OxFuzzCleanFolder(const QString& name)
{
    QDir folder(RunFolder().path() + u'/' + name);
    // A path handed out earlier under the same name loses its files here.
    folder.removeRecursively();
    QDir().mkpath(folder.path());
    return folder.path();
}
