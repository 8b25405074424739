// The local repository check where the system refuses a folder: run as an
// unprivileged user, since the superuser may write anywhere.
#include "OxTestSupport.h"
#include "OxUCvItem.h"
#include "OxURepositoryProps.h"
#include "support/OxCmdTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

using RepositoryPropsTest = CmdTest;

TEST_F(RepositoryPropsTest, AFolderUnderAReadOnlyParentIsRefusedWithTheSystemsReason)
{
    QTemporaryDir place;
    ASSERT_TRUE(place.isValid());
    const QString parent = place.filePath(QStringLiteral("closed"));
    ASSERT_TRUE(QDir().mkpath(parent));
    // The folder changes hands while it can still be altered; the permissions are narrowed
    // afterwards.
    OxGiveToUnprivilegedUser(place.path());
    // Read and execute without write lets the path be looked up but blocks new entries, which
    // gives the "Permission denied" text expected below.
    ASSERT_TRUE(QFile::setPermissions(parent, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
            | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther));
    // Both "new" and "db" are missing, so creation must begin inside the closed parent.
    const QString folder = parent + QStringLiteral("/new/db");

    TOxLocalRepositoryProps props;
    props.ParentItemRQId = Root(DefaultId())->GetRQId();
    props.Initialize();
    props.Name = QStringLiteral("Closed");
    props.DBDirectory = folder;
    props.Enabled = true;
    OxRunUnprivileged([&] {
        // The answers go to two prompts in turn: yes to the missing folder, then OK to the error.
        prompter.Answers = { mrYes, mrOk };
        TOxLocalReposField focus = lrfNone;
        EXPECT_FALSE(props.Check(focus));
        EXPECT_EQ(focus, lrfDBDirectory);
        // A wrong count leaves the lambda here, before the messages are indexed.
        ASSERT_EQ(prompter.Messages.size(), 2);
        EXPECT_TRUE(prompter.Messages[0].contains(QStringLiteral("does not exist")));
        EXPECT_EQ(prompter.Messages[1],
            QStringLiteral("Error creating folder \"%1\".\r\nPermission denied").arg(folder));
        EXPECT_FALSE(QFileInfo::exists(parent + QStringLiteral("/new")));
    });
    // Looked up again outside the unprivileged run, so restricted rights cannot hide a folder left
    // behind.
    EXPECT_FALSE(QFileInfo::exists(parent + QStringLiteral("/new")));
}

} // namespace
