#pragma once

#include "OxCvInclude.h"

#include <QString>

// A pane or window showing one posting in its own browser. The handler's
// keyword command looks for it among the target and the target's parents and
// takes the words the user selected there.
class IOxDiscPostingView {
public:
    virtual ~IOxDiscPostingView() = default;
    // The posting item shown; NullRQId when none.
    virtual TOxRQId ShownPostingRQId() const = 0;
    // The article text the user selected, as the browser last reported it;
    // empty when nothing is selected.
    virtual QString SelectedArticleText() const = 0;
};
