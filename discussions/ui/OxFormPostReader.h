#pragma once

#include "OxCvInclude.h"
#include "OxFormBase.h"

class QTextBrowser;

// A window showing one posting: its header block and its stored body as
// text. The least reader: it fetches nothing and offers no commands of its
// own; links and remote pictures are not loaded.
class TFormPostReader : public TFormOxBase {
    Q_OBJECT

public:
    explicit TFormPostReader(QWidget* parent = nullptr);
    ~TFormPostReader() override;

    // Shows the posting of the holding relationship.
    void LoadRelship(const TOxRQId& relshipId, const QString& headerHtml, const QString& bodyText);
    TOxRQId RelshipRQId() const { return FRelship; }
    QTextBrowser* View() const { return FView; }

private:
    QTextBrowser* FView;
    TOxRQId FRelship;
};
