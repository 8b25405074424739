#pragma once

class TOxHighlightsCmdH;

// Gives the handler its views: the pane in a tab of the page area
// "ListOpenLocation" names, the navigator in the navigation pane's highlights
// page, the preview in the other page area; the navigation pane's highlights
// buttons show the pane.
void OxInstallHighlightsViews(TOxHighlightsCmdH& handler);
