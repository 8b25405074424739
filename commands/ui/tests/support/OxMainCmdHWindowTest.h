#pragma once

#include "OxDataModule.h"
#include "OxMainWindowTest.h"
#include "OxUCvCAttributes.h"
#include "OxUCvCAttributesMgrs.h"
#include "OxUCvCAttributesValues.h"
#include "OxUCvDocBaseItem.h"
#include "OxUCvInfoSvcs.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainCmdH.h"
#include "OxUNavTreeView.h"
#include "support/OxOpenRecorder.h"

// The real main window with the main handler, the notes and document areas
// standing in as recorders of what they are asked to open.
class MainCmdHWindowTestBase : public MainWindowTest {
protected:
    void TearDown() override
    {
        TOxCvDocBaseItem::SetViewingTickSource({});
        SetCmdHandler(chkNotes, nullptr);
        SetCmdHandler(chkDocument, nullptr);
        MainWindowTest::TearDown();
    }

    void StartWithFakes()
    {
        Start();
        SetCmdHandler(chkNotes, &notes);
        SetCmdHandler(chkDocument, &documents);
    }

    // A custom-attribute set of one money attribute that a new note under the
    // root carries with the value; answers the set's place id.
    QString MakeCAttribSetWithItem(
        const QString& setName, const QString& attribName, const QString& caption, double value)
    {
        RegisterCvCAttribClasses();
        TOxInfoSvcs* infoSvcs = window->Core().DefaultInfoSvcs();
        TOxAllRepositoriesContext* context = DM1()->MainContext();
        TOxCAttribTypesMgr types(context, infoSvcs);
        const QString type = types.Add(attribName, cavtMoney, false, QString())->GetId();
        TOxCAttribSetTypesMgr sets(context, infoSvcs);
        TOxCAttribTypeInfoList infos;
        auto* info = new TOxCAttribTypeInfo;
        info->Id = type;
        info->Name = attribName;
        infos.Add(info);
        const IOxCvItemPtr set = sets.Add(setName, infos);
        const IOxCvItemPtr item = AddChild(RootItem(), OxItemTypeNote, caption);
        TOxCvItemCAttribAllSetsValues all(context, infoSvcs);
        all.SetItemId(item->GetId());
        all.Load();
        auto* values = new TOxCvItemCAttribSetValues(context, infoSvcs);
        values->ItemId = item->GetId();
        values->SetId = set->GetId();
        values->Load();
        all.AddSetValues(values);
        all.SetValue(type, value);
        all.Store();
        CommitMainUpdates();
        return GetItemHoldingRelship(set, false)->GetRQId().EntityId;
    }

    // Closes the window and starts it again as the program is started.
    void Restart()
    {
        SetCmdHandler(chkNotes, nullptr);
        SetCmdHandler(chkDocument, nullptr);
        window->close();
        window.reset();
        window = std::make_unique<TFormMain>(*locators);
        window->OnEndProcess = [](int) {};
        StartWithFakes();
    }

    // The captions the view shows right below the node, top to bottom.
    QStringList ShownChildren(TOxNavNode* node)
    {
        QStringList captions;
        const QModelIndex parent = Model()->IndexOf(node);
        for (QModelIndex at = Tree()->indexBelow(parent); at.isValid() && at.parent() == parent;
             at = Tree()->indexBelow(at))
            captions.append(at.data().toString());
        return captions;
    }

    TOxMainCmdH& Handler() { return *TOxMainCmdH::Instance(); }
    TOxNavTreeView* Tree() { return window->TopNavTree(); }
    TOxNavTreeModel* Model() { return qobject_cast<TOxNavTreeModel*>(Tree()->model()); }

    TOxOpenRecorderCmdH notes;
    TOxOpenRecorderCmdH documents;
};
