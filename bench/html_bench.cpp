// Times the HTML tokenizer and the plain-text conversion on inputs that once
// took quadratic time: a run of "&" without ";" and a tag of bare attributes.
//
//   html_bench [size in bytes, default 4000000]

#include "HTMLPars.h"
#include "OxUObjectPool.h"

#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    OxPrepareHeap();
    const qsizetype size = argc > 1 ? std::atoll(argv[1]) : 4'000'000;

    QElapsedTimer timer;
    timer.start();
    const QString text = HtmlToPlainText(QByteArray(size, '&'));
    std::printf("%lld bytes of \"&\": %lld ms (%lld characters)\n", static_cast<long long>(size),
        static_cast<long long>(timer.elapsed()), static_cast<long long>(text.size()));

    QByteArray tag = "<x";
    while (tag.size() < size)
        tag += " a";
    tag += '>';
    timer.restart();
    THTMLParser parser;
    parser.Force = true;
    parser.SetInput(tag);
    parser.Parse();
    const auto* x = dynamic_cast<const THTMLTag*>(parser.Items().GetItem(0));
    std::printf("tag of %lld bytes of bare attributes: %lld ms (%d attributes)\n", static_cast<long long>(tag.size()),
        static_cast<long long>(timer.elapsed()), x ? x->Attributes().GetCount() : -1);
    return 0;
}
