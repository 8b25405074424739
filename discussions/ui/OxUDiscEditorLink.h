#pragma once

class TFormPostEditor;
class TOxDiscCmdH;
class TPaneDiscTree;

// Opens a post editor for a new post to the tree's group, or for a reply to
// the posting focused in the tree; registered with the handler.
TFormPostEditor* OxOpenPostEditor(TOxDiscCmdH& handler, TPaneDiscTree* tree, bool reply);
