/*
 * Parses command-line words against a table of options and turns the result into one action with a
 * parameter and flags. Parse walks the words with ParseParam, which advances the shared index by
 * one, or by two when an option takes the next word as its value, and stops at the first failure.
 * Options are collected as "name" or "name=value" and other words as plain arguments.
 * ParseCommandLine then picks the action from the options, and looks at the plain arguments just
 * when there are no options.
 */
#include "OxUGetOpts.h"

#include "OxStringList.h"
#include "OxUToolsPath.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <mutex>

namespace {

std::mutex gHookLock;
TOxGetOpts::TOxErrorMessageHook gErrorMessageHook;

void ShowErrorMessage(const QString& message)
{
    // The hook is copied under the lock and called outside it, so a hook that itself calls
    // SetErrorMessageHook does not deadlock.
    TOxGetOpts::TOxErrorMessageHook hook;
    {
        std::lock_guard guard(gHookLock);
        hook = gErrorMessageHook;
    }
    if (hook)
        hook(message);
    else
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

QString FormatWithName(QString format, const QString& name)
{
    const qsizetype at = format.indexOf(QLatin1String("%s"));
    if (at >= 0)
        format.replace(at, 2, name);
    return format;
}

// A relative path that names an existing file becomes absolute, so that a
// running instance with another current folder finds it too.
QString AbsoluteWhenFile(const QString& value)
{
    return FileExists(value) ? ExpandLongFileName(value) : value;
}

} // namespace

void TOxGetOpts::SetErrorMessageHook(TOxErrorMessageHook hook)
{
    std::lock_guard guard(gHookLock);
    gErrorMessageHook = std::move(hook);
}

TOxGetOpts::TOxGetOpts() = default;

QStringList TOxGetOpts::ProcessArguments()
{
    QStringList arguments;
    if (QCoreApplication::instance()) {
        arguments = QCoreApplication::arguments();
    } else {
        QFile cmdline(QStringLiteral("/proc/self/cmdline"));
        if (cmdline.open(QIODevice::ReadOnly)) {
            QByteArray all = cmdline.readAll();
            // Each argument in this file ends with a NUL. Without cutting the last one, the split
            // would add an empty argument at the end.
            if (all.endsWith('\0'))
                all.chop(1);
            for (const QByteArray& part : all.split('\0'))
                arguments.append(QFile::decodeName(part));
        }
    }
    // The first entry is the program itself.
    if (!arguments.isEmpty())
        arguments.removeFirst();
    return arguments;
}

bool TOxGetOpts::Parse(const TOxOptSpecifiers& options, TOxStringList* plainArgs, TOxStringList* optionList)
{
    return Parse(ProcessArguments(), options, plainArgs, optionList);
}

bool TOxGetOpts::Parse(
    const QStringList& arguments, const TOxOptSpecifiers& options, TOxStringList* plainArgs, TOxStringList* optionList)
{
    FLastError.clear();
    int index = 0;
    bool ok = true;
    while (ok && index < arguments.size())
        ok = ParseParam(arguments, index, options, plainArgs, optionList);
    return ok;
}

TOxOptMatch TOxGetOpts::CompareOptionName(const QString& typed, const QString& optionName) const
{
    // Every name starts with the empty text, so a lone option prefix would otherwise match the
    // whole table.
    if (typed.isEmpty())
        return omNoMatch;
    const Qt::CaseSensitivity cs = CaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    if (!optionName.startsWith(typed, cs))
        return omNoMatch;
    return optionName.size() == typed.size() ? omExact : omPrefix;
}

// An exact match wins at once, whatever prefixes were seen before. Otherwise a prefix counts if it
// fits a single option: with MainProgramOptions "newt" finds "newtab", while "new" is ambiguous
// because "newsurl" fits too. The index is meaningful just for omExact and omPrefix.
TOxOptMatch TOxGetOpts::MatchOption(const QString& name, const TOxOptSpecifiers& options, int& index) const
{
    index = -1;
    int prefixMatches = 0;
    for (int i = int(options.size()) - 1; i >= 0; --i) {
        const TOxOptMatch match = CompareOptionName(name, options[i].Name);
        if (match == omExact) {
            index = i;
            return omExact;
        }
        if (match == omPrefix && prefixMatches++ == 0)
            index = i;
    }
    if (prefixMatches == 1)
        return omPrefix;
    return prefixMatches > 1 ? omAmbiguous : omNoMatch;
}

// The search starts behind the option prefix. Without a separator the answer is the argument's
// length, so the name runs to the end and the inline value comes out empty.
int TOxGetOpts::SeparatorIndex(const QString& argument) const
{
    for (int i = 1; i < argument.size(); ++i) {
        if (ValueSeparators.contains(argument[i]))
            return i;
    }
    return int(argument.size());
}

bool TOxGetOpts::IsOptionWord(const QString& argument, const TOxOptSpecifiers& options) const
{
    if (argument.isEmpty() || !OptionPrefixes.contains(argument[0]))
        return false;
    // A word starting with PathDelim may be a path, so it is an option only if its name matches,
    // even ambiguously, and EntryExists does not find it. Words with another prefix are options in
    // any case, so a mistyped name is reported instead of passing as a plain argument.
    if (argument[0] != PathDelim)
        return true;
    int index;
    const QString name = argument.mid(1, SeparatorIndex(argument) - 1);
    return MatchOption(name, options, index) != omNoMatch && !EntryExists(argument);
}

// Answers false so that ParseParam can return the result directly. The message is kept in
// FLastError even when ShowErrors is off.
bool TOxGetOpts::Fail(const QString& format, const QString& name)
{
    FLastError = FormatWithName(format, name);
    if (ShowErrors)
        ShowErrorMessage(FLastError);
    return false;
}

bool TOxGetOpts::ParseParam(const QStringList& arguments, int& index, const TOxOptSpecifiers& options,
    TOxStringList* plainArgs, TOxStringList* optionList)
{
    // The index moves on before anything is decided, so each call consumes at least one word and
    // the loop in Parse ends.
    const QString argument = arguments[index++];
    if (argument.isEmpty())
        return true;
    if (!IsOptionWord(argument, options)) {
        if (plainArgs)
            plainArgs->Add(argument);
        return true;
    }
    const int separator = SeparatorIndex(argument);
    const QString name = argument.mid(1, separator - 1);
    int entry;
    switch (MatchOption(name, options, entry)) {
    case omNoMatch:
        return Fail(UnknownOptionMsg, name);
    case omAmbiguous:
        return Fail(AmbiguousOptionMsg, name);
    case omExact:
    case omPrefix:
        break;
    }
    // The lists receive the table's name, not the typed one: "min" is stored as "minimized", which
    // is what ParseCommandLine looks up.
    const TOxOptSpecifier& option = options[entry];
    const bool hasSeparator = separator < argument.size();
    if (option.ArgKind == oakNone) {
        if (hasSeparator)
            return Fail(NoArgumentAllowedMsg, name);
        if (optionList)
            optionList->Add(option.Name);
        return true;
    }
    const QString inlineValue = argument.mid(separator + 1);
    // A separator with nothing behind it counts as no inline value, and the next word is tried
    // instead.
    if (!inlineValue.isEmpty()) {
        if (optionList)
            optionList->Add(option.Name + QLatin1Char('=') + inlineValue);
        return true;
    }
    if (index >= arguments.size()) {
        if (option.ArgKind == oakRequired)
            return Fail(MissingArgumentMsg, name);
        if (optionList)
            optionList->Add(option.Name);
        return true;
    }
    const QString& next = arguments[index];
    if (next.isEmpty()) {
        ++index;
        return false;
    }
    // An option word is not taken as a value. The index stays on it, so the next ParseParam call
    // handles it as an option of its own.
    if (IsOptionWord(next, options)) {
        if (option.ArgKind == oakRequired)
            return Fail(MissingArgumentMsg, name);
        if (optionList)
            optionList->Add(option.Name);
        return true;
    }
    if (optionList)
        optionList->Add(option.Name + QLatin1Char('=') + next);
    ++index;
    return true;
}

const TOxOptSpecifiers& MainProgramOptions()
{
    static const TOxOptSpecifiers options {
        { QStringLiteral("?"), oakNone },
        { QStringLiteral("help"), oakNone },
        { QStringLiteral("url"), oakRequired },
        { QStringLiteral("newtab"), oakNone },
        { QStringLiteral("minimized"), oakNone },
        { QStringLiteral("bundlet"), oakRequired },
        { QStringLiteral("newsurl"), oakRequired },
        { QStringLiteral("nws"), oakRequired },
    };
    return options;
}

bool ParseCommandLine(TOxParamStruc& params)
{
    return ParseCommandLine(TOxGetOpts::ProcessArguments(), params);
}

bool ParseCommandLine(const QStringList& arguments, TOxParamStruc& params)
{
    // Cleared first, so a failed parse leaves the defaults rather than the values of an earlier
    // call.
    params = TOxParamStruc();
    if (arguments.isEmpty())
        return true;
    TOxGetOpts parser;
    TOxStringList options;
    TOxStringList plain;
    if (!parser.Parse(arguments, MainProgramOptions(), &plain, &options))
        return false;

    // Bare options are found by the whole entry and those with a value by the part before "=", so
    // the two tests do not stand in for each other.
    const auto present = [&](const QString& name) { return options.IndexOf(name) >= 0; };
    const auto hasValue = [&](const QString& name) { return options.IndexOfName(name) >= 0; };
    if (options.GetCount() > 0) {
        if (present(QStringLiteral("minimized")))
            params.Flags |= pfMinimized;
        // The order of the tests sets the precedence, not the order on the command line: with both
        // "newsurl" and "url" given, "url" wins. "newtab" has an effect just together with "url".
        if (present(QStringLiteral("?")) || present(QStringLiteral("help"))) {
            params.Action = paShowHelp;
        } else if (hasValue(QStringLiteral("url"))) {
            params.Action = paOpenUrl;
            params.Param = AbsoluteWhenFile(options.GetValue(QStringLiteral("url")));
            if (present(QStringLiteral("newtab")))
                params.Flags |= pfNewTab;
        } else if (hasValue(QStringLiteral("bundlet"))) {
            params.Action = paImportBundlet;
            params.Param = AbsoluteWhenFile(options.GetValue(QStringLiteral("bundlet")));
        } else if (hasValue(QStringLiteral("newsurl"))) {
            params.Action = paOpenNewsUrl;
            params.Param = options.GetValue(QStringLiteral("newsurl"));
        } else if (hasValue(QStringLiteral("nws"))) {
            params.Action = paOpenNewsItem;
            params.Param = options.GetValue(QStringLiteral("nws"));
        }
        return true;
    }
    // No plain argument, or more than one, is not an error: the action keeps its default.
    if (plain.GetCount() != 1)
        return true;
    const QString argument = plain.Get(0);
    if (FileExists(argument)) {
        const bool bundlet = ExtractFileExt(argument).compare(QLatin1String(".xpk"), Qt::CaseInsensitive) == 0;
        params.Action = bundlet ? paImportBundlet : paOpenUrl;
        params.Param = ExpandLongFileName(argument);
    } else if (IsUrlLike(argument)) {
        params.Action = paOpenUrl;
        params.Param = argument;
    }
    return true;
}

bool IsUrlLike(const QString& text)
{
    static const char* const prefixes[] = { "http://", "ftp://", "file://", "gopher://", "mailto://", "https://",
        "news:", "telnet:", "wais:", "www.", "ftp." };
    QString lowered = text;
    for (QChar& c : lowered) {
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + ('a' - 'A'));
    }
    for (const char* prefix : prefixes) {
        if (lowered.startsWith(QLatin1String(prefix)))
            return true;
    }
    // Without a known prefix, a dot is enough unless the text names an existing file, so
    // "example.org" is accepted.
    return text.contains(QLatin1Char('.')) && !FileExists(text);
}
