// Lines a news server sends: overview lines, GROUP replies and LIST lines.
// No parser raises for any text but the LIST line's own refusal, and an
// overview line's text fields never carry the tab that separates them.
#include "FuzzSupport.h"
#include "OxDiscussionsLib.h"
#include "OxNNTP.h"

#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "nntp_lines: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = (OxFuzzInit(), true);
    (void)ready;
    const QString line = QString::fromLatin1(OxFuzzBytes(data, size));
    const TOxOverviewFields fields = TOxNNTP::ParseOverviewLine(line);
    for (const QString* text : {&fields.Subject, &fields.From, &fields.MessageId, &fields.References})
        if (text->contains(u'\t'))
            Fail("a field holds a tab");
    qint32 count = -1, low = -1, high = -1;
    TOxNNTP::ParseGroupReply(line, count, low, high);
    TOxNewsgroups groups;
    try {
        groups.AddFromListLine(line);
    } catch (const Exception&) {
        // "The newsgroup information is invalid!"
    }
    if (groups.Count() != 1)
        Fail("a list line added no entry or more than one");
    // The reader's own handling of the line: names, subjects and ids decoded.
    TOxNNTPNewsReader reader;
    bool goOn = true;
    reader.Connection().OnXOVERLine(line, QString(), 1, 2, goOn);
    if (reader.Posts().size() != 1)
        Fail("an overview line made no post");
    return 0;
}
