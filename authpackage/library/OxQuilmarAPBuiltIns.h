#pragma once

#include "OxUSSPQuilmarTypes.h"

// The secrets' built-in forms, enciphered under their keys: what the
// package's library falls back on where its settings hold none. Only the
// library (and the tests that stand in for it) carry them; never the
// servers' programs.
inline constexpr TOxSSPQuilmarBuiltIns OxQuilmarAPBuiltInSecrets {
    "C5xs5cjnWQQ=", "NSY8zC/xYncYy6u+c6HOAw==", "aRW7bzNsXPrMGgwoWcQADQ==", "KTGQILgXpdwjh78kR5tfTQ=="
};

// Defines the binary's OxSSPQuilmarBuiltIns (in one file of the binary).
#define OX_QUILMARAP_BUILT_IN_SECRETS                                                                                  \
    const TOxSSPQuilmarBuiltIns* OxSSPQuilmarBuiltIns()                                                                \
    {                                                                                                                  \
        return &OxQuilmarAPBuiltInSecrets;                                                                             \
    }
