// The shell's file descriptors as another program offers them: the block
// read in both layouts, and each name taken apart into folders and a leaf.
// None raises.
#include "FuzzSupport.h"
#include "OxUClipFormats.h"
#include "OxUMainCmdHDrops.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    OxFuzzInit();
    const QByteArray block = OxFuzzBytes(data, size);
    for (const bool wide : { false, true }) {
        QStringList names;
        if (!OxParseFileGroupDescriptor(block, wide, names))
            continue;
        for (const QString& name : std::as_const(names)) {
            QStringList folders;
            QString leaf;
            if (OxSplitVirtualFileName(name, folders, leaf)
                && (leaf.contains(QLatin1Char('/')) || leaf == QLatin1String("..")))
                __builtin_trap();
            (void)OxTitleFromShortcutName(name);
        }
    }
    return 0;
}
