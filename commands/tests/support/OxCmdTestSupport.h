#pragma once

#include "OxDataModule.h"
#include "OxTestSupport.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepositoriesCtlr.h"
#include "OxUPrompt.h"

#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

// The code of the program exception the action raises; -1 when it raises
// none or another kind.
int ErrorCodeOf(const std::function<void()>& action);

// Answers questions from a script: message boxes by a result each,
// input boxes by a text each (cancelled when the script is empty).
class TestPrompter : public IOxPrompter {
public:
    int MessageDlg(TOxPromptRequest& request) override;
    bool InputQuery(const QString& caption, const QString& prompt, QString& value) override;

    QList<int> Answers;
    QStringList Inputs;
    QStringList Messages;
    // Each message box's details, empty for a box without any.
    QStringList Details;
    int InputCount = 0;
};

// The command layer over two real local repositories opened by the real
// repositories controller (the default one and "Other", hung into the
// default tree by its repository item), the global data module with its main
// context, and the command services installed. Reopen gives new controller,
// data module and context on the same folders, as after a restart.
class CmdTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    void Reopen();
    // Encrypts the default repository with the password while it is closed,
    // then opens it again; every later open is given the password, as the
    // user types it at a start.
    void EncryptDefault(const QString& password);

    QString DefaultId() const { return controller->GetDefaultRepositoryId(); }
    TOxAllRepositoriesContext* Main() const { return dm->MainContext(); }
    IOxCvItemPtr Root(const QString& reposId);
    IOxCvItemPtr Item(const TOxRQId& id, bool reload = false);
    // A new item under the parent, with its holding relationship; not committed.
    IOxCvItemPtr NewChild(const IOxCvItemPtr& parent, quint8 itemType, const QString& caption,
        std::shared_ptr<IOxCvRelationship>* relationship = nullptr);
    void Commit();
    // An allow entry for the user on the item's access list, through the
    // session's descriptor as the access-list editor adds it; not committed.
    void AddAccessEntry(const IOxCvItemPtr& item, const QString& grantee, quint32 rights);
    // The items held by the parent by caption (or led to by relationships of
    // the natures), read from the file.
    QStringList ChildCaptions(const TOxRQId& parentId, quint8 natures = OxNaturesHolding);

    std::unique_ptr<TOxScopedEnvironment> registryRoot;
    QTemporaryDir temp;
    std::unique_ptr<TOxCvRepositoriesController> controller;
    std::unique_ptr<TDM1> dm;
    QString otherId;
    TestPrompter prompter;

private:
    void Open();
    void Close();

    QString FPassword;
};
