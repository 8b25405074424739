#pragma once

#include "OxUEmailCreators.h"

#include <functional>

class QWidget;

// The progress dialog of a message's attachments: it comes into view when
// the saving lasts, its bar follows the attachments, and Cancel stops the
// capture before the next one (the message and the attachments saved so far
// are kept). The work's error comes out once the dialog has closed.
void OxRunWithAttachmentProgress(
    QWidget* owner, const std::function<void(const TOxAttachmentProgress& progress)>& work, int showDelayMs = 500);
