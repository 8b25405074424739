#pragma once

#include "OxFormHtmlEditor.h"
#include "OxTestSupport.h"

#include <QTest>

#include <memory>

// A shown editor with the relationship's item, once its page is in design
// mode; null when it never got there.
inline std::unique_ptr<TFormHtmlEditor> OxOpenInEditor(const TOxRQId& relshipId)
{
    auto editor = std::make_unique<TFormHtmlEditor>();
    editor->resize(800, 600);
    editor->show();
    if (!QTest::qWaitForWindowExposed(editor.get()))
        return nullptr;
    bool ready = false;
    editor->OnReady = [&ready](TFormHtmlEditor*) { ready = true; };
    editor->LoadItem(relshipId);
    if (!OxWaitUntil([&] { return ready; }, 60000))
        return nullptr;
    editor->OnReady = nullptr;
    return editor;
}
