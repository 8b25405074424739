#include "OxUPimShellServices.h"

#include "OxDMGlobalSettings.h"
#include "OxPaneNotes.h"
#include "OxUAutoRcvyCtlr.h"
#include "OxUCmdHooks.h"
#include "OxUSpellCheckSettings.h"
#include "OxXMLStore.h"

#include <QCoreApplication>
#include <QtDebug>

TOxPimShellServices::~TOxPimShellServices()
{
    delete FNotesCmdH.data();
    // E-mail: windows left at the program's exit are not freed without an
    // application object.
    if (!QCoreApplication::instance())
        (void)FEmailViews.release();
    FEmailViews.reset();
    delete FEmailCmdH.data();
}

void TOxPimShellServices::InitializeCmdHandler(TOxCmdHandlerKind kind)
{
    // E-mail.
    if (kind == chkEmail) {
        QObject* window = CmdUiHooks().MainWindow ? CmdUiHooks().MainWindow() : nullptr;
        auto* handler = new TOxEmailCmdH(window);
        FEmailCmdH = handler;
        FEmailViews = std::make_unique<TOxEmailViews>(*handler);
        // The views go with the handler (the main window frees it).
        QObject::connect(handler, &QObject::destroyed, [this] { FEmailViews.reset(); });
        SetCmdHandler(chkEmail, handler);
        handler->Initialize();
        return;
    }
    if (kind != chkNotes) {
        FPrevious->InitializeCmdHandler(kind);
        return;
    }
    // The settings of the "Main" key the note editors follow.
    if (TDMLocators* locators = TDMLocators::Instance())
        WithUserSettings(*locators, false, [](TOxXMLStore& store) {
            TOxXMLKey* key = store.RootKey()->OpenKey(QStringLiteral("Main"), false);
            if (!key)
                return;
            QString value;
            if (key->TryReadString(QStringLiteral("SaveAutorecoveryEnabled"), value))
                OxAutoRecoverySettings().Enabled = OxAutoRecoveryEnabled(value);
            if (key->TryReadString(QStringLiteral("SaveAutorecoveryInterval"), value))
                OxAutoRecoverySettings().IntervalMs = OxAutoRecoveryIntervalMs(value);
            int minutes = 0;
            if (key->TryReadInteger(QStringLiteral("SaveAutorecoveryInterval"), minutes))
                OxAutoRecoverySettings().IntervalMs = OxAutoRecoveryIntervalMs(QString::number(minutes));
        });
    QObject* window = CmdUiHooks().MainWindow ? CmdUiHooks().MainWindow() : nullptr;
    auto* handler = new TOxNotesCmdH(window);
    FNotesCmdH = handler;
    SetCmdHandler(chkNotes, handler);
    handler->Initialize();
    handler->PaneNotes()->SetThesaurusFilePath(FThesaurusFilePath);
}

void TOxPimShellServices::FinalizeCmdHandler(TOxCmdHandlerKind kind)
{
    // E-mail.
    if (kind == chkEmail) {
        TOxEmailCmdH* handler = FEmailCmdH.data();
        if (!handler)
            return;
        // Closes the views.
        handler->Finalize();
        if (CmdHandler(chkEmail) == handler)
            SetCmdHandler(chkEmail, nullptr);
        FEmailViews.reset();
        if (!handler->parent())
            delete handler;
        return;
    }
    if (kind != chkNotes) {
        FPrevious->FinalizeCmdHandler(kind);
        return;
    }
    TOxNotesCmdH* handler = FNotesCmdH.data();
    if (!handler)
        return;
    handler->Finalize();
    if (CmdHandler(chkNotes) == handler)
        SetCmdHandler(chkNotes, nullptr);
    if (!handler->parent())
        delete handler;
}

void TOxPimShellServices::InitializeCmdHandlerViews(TOxCmdHandlerKind kind)
{
    if (kind == chkNotes && FNotesCmdH)
        FNotesCmdH->InitializeViews();
    else
        FPrevious->InitializeCmdHandlerViews(kind);
}

void TOxPimShellServices::CreateSpellCheckSettings()
{
    if (!FSpellSettings) {
        try {
            FSpellSettings = std::make_unique<TOxSpellCheckSettings>();
        } catch (const std::exception& error) {
            qWarning() << error.what();
        }
    }
    if (FSpellSettings)
        if (TDMLocators* locators = TDMLocators::Instance())
            FSpellSettings->Load(*locators);
    FPrevious->CreateSpellCheckSettings();
}

void TOxPimShellServices::FreeSpellCheckSettings()
{
    FSpellSettings.reset();
    FPrevious->FreeSpellCheckSettings();
}

QString TOxPimShellServices::ThesaurusFilePath() const
{
    if (FNotesCmdH)
        return FNotesCmdH->PaneNotes()->ThesaurusFilePath();
    return FThesaurusFilePath.isEmpty() ? TOxThesaurus::SystemThesaurusPath(QStringLiteral("en_US"))
                                        : FThesaurusFilePath;
}

void TOxPimShellServices::SetThesaurusFilePath(const QString& path)
{
    FThesaurusFilePath = path;
    if (FNotesCmdH)
        FNotesCmdH->PaneNotes()->SetThesaurusFilePath(path);
}
