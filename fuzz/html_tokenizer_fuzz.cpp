// The HTML tokenizer over any bytes, with and without Force, and the
// lookups the capture code runs over its result.
#include "FuzzSupport.h"
#include "HTMLPars.h"

#include <exception>

// Parses the input twice, with a fresh parser for each value of Force. The try block stands inside
// the loop, so an exception in the first pass does not skip the second. The results are dropped;
// the getters are called only to run their code over the parsed items.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    OxFuzzInit();
    const QByteArray input = OxFuzzBytes(data, size);
    for (bool force : { false, true }) {
        try {
            THTMLParser parser;
            parser.Force = force;
            parser.OnParseError = [](int, const QByteArray&) {};
            parser.SetInput(input);
            parser.Parse();
            const THTMLItemList& items = parser.Items();
            for (int i = 0; i < items.GetCount(); ++i) {
                (void)items[i]->GetText();
                // Items that are no tags give null here and have only their text read.
                if (auto* tag = dynamic_cast<THTMLTag*>(items[i])) {
                    (void)tag->GetName();
                    (void)tag->GetTagText();
                    (void)tag->GetAttributeValue("href");
                    const THTMLAttribList& attributes = tag->Attributes();
                    for (int a = 0; a < attributes.GetCount(); ++a) {
                        (void)attributes[a]->Name.GetText();
                        (void)attributes[a]->Value.GetText();
                    }
                }
            }
            (void)parser.FindTag("a", 0);
            auto iterator = parser.CreateTagIterator("body");
            // Current() is read only after IsDone() has answered false, as the input may hold no
            // body tag.
            for (iterator->First(); !iterator->IsDone(); iterator->Next())
                (void)iterator->Current()->GetName();
        } catch (const std::exception&) {
        }
    }
    return 0;
}
