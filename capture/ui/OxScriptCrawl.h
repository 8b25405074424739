#pragma once

#include "OxUWebCacheManager.h"

// The crawler's collector for pages whose links their scripts make: the page
// is loaded with its scripts in a hidden page of an off-the-record profile
// (no windows, downloads or channel objects; no navigation once loaded; a
// time limit per page), then its anchors are read.
TOxScriptLinkCollector OxScriptLinkCollector(int timeLimitMs = 30000);
