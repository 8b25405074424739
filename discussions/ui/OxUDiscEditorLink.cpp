#include "OxUDiscEditorLink.h"

#include "OxFormPostEditor.h"
#include "OxPaneDiscTree.h"
#include "OxUCvItem.h"
#include "OxUCvItemCollections.h"
#include "OxUCvRelationship.h"
#include "OxUDiscCmdH.h"
#include "OxUMCComProcsLookup.h"

#include <memory>

TFormPostEditor* OxOpenPostEditor(TOxDiscCmdH& handler, TPaneDiscTree* tree, bool reply)
{
    if (!tree)
        return nullptr;
    std::unique_ptr<TFormPostEditor> editor(TFormOxBase::Create<TFormPostEditor>());
    if (reply) {
        const auto posting = tree->Store() ? tree->Store()->Posting(tree->GetFocusedPostingId()) : nullptr;
        const auto place = posting ? posting->GetParentRelationships().GetIterator(OxNaturesHolding) : nullptr;
        if (!place)
            return nullptr;
        place->First();
        if (place->IsDone())
            return nullptr;
        editor->SetReplyTo(place->GetCurrent()->GetRQId());
    } else {
        editor->SetGroup(tree->GetGroupRelship());
    }
    // The editor entered the handler's list when it was made.
    Q_UNUSED(handler);
    TFormPostEditor* shown = editor.release();
    shown->show();
    shown->raise();
    shown->activateWindow();
    return shown;
}
