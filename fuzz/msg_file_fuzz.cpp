// The message-file reader over any compound file: the tree, the property
// lookups the capture makes, the standalone copy of embedded messages and the
// values of a task message.
// An exception is its answer to bad input.
#include "FuzzSupport.h"
#include "OxUMapiFileOps.h"
#include "OxUMsgFile.h"
#include "OxUTaskMessages.h"

#include <exception>

namespace {

void Walk(const TOxMsgNodePtr& node, const TOxMsgNodePtr& holder, int depth)
{
    if (!node || depth > OxMsgMaxDepth + 1)
        return;
    const TOxMapiMessage message(
        node, depth == 0 ? TOxMapiObject::okMessage : TOxMapiObject::okEmbeddedMessage, holder);
    QList<TOxMapiValue> values;
    message.GetProps({ 0x0FFF0102, 0x0C1A001E, 0x00390040, 0x00170003, OxPrHasAttach }, values);
    for (const TOxMapiValue& value : values)
        (void)value.Text();
    (void)message.GetText(OxPidSubject, true);
    for (const TOxMsgAttachmentRef& row : OxMsgAttachments(*node)) {
        const TOxMapiAttach attachment(row.Node, holder);
        QString name;
        GetAttachmentFileName(&attachment, name);
        (void)OxSafeAttachmentFileName(name, QStringLiteral("Attachment"));
        (void)attachment.GetProp(OxPrAttachMethod);
        (void)attachment.GetProp(OxPropTag(OxPidAttachData, OxPtBinary));
        if (const TOxMsgNodePtr embedded = attachment.GetObjectStorage(OxPidAttachData)) {
            (void)OxStandaloneMessage(*embedded, holder.get());
            Walk(embedded, holder, depth + 1);
        }
    }
}

} // namespace

// The system's compound-file library leaves the directory entries it read
// unfreed when it gives up on a damaged directory (inside
// gsf_infile_msole_new; the reader frees what the library hands back): a
// few bytes per damaged file, outside this program, so the leak check
// passes over them alone. The library has no frame pointers: only the slow
// unwind reaches the function's name.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:gsf_infile_msole_new\n";
}

extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    OxFuzzInit();
    try {
        const TOxMsgNodePtr root = OxReadMsgBytes(OxFuzzBytes(data, size));
        Walk(root, root, 0);
        (void)OxReadTaskMsgValues(TOxMapiObject(root, TOxMapiObject::okMessage));
    } catch (const std::exception&) {
    }
    return 0;
}
