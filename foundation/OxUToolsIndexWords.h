#pragma once

#include "OxStreams.h"

#include <QString>

// How a text becomes the words of the full-text word index, and how a search
// request is prepared for it. Indexing and searching classify characters by
// the same rule, so that both see the same words:
//  - letters, combining marks and digits of any script and "_" are word
//    characters; letters are case-folded, accents are kept, and each word
//    is in Unicode normalisation form C;
//  - everything else (blanks, controls, punctuation including the
//    typographic quotes and dashes, symbols) separates words;
//  - a search request keeps its double quotes, parentheses and "*".
// All routines may run on any thread.

// Every run of separators becomes one blank; a run at the very end is dropped.
QString MapIndexChars(const QString& source);
QString MapSearchChars(const QString& source);

// True for the common English words the index leaves out (any letter case).
bool IsStopWord(const QString& word);

// words: a blank, then each kept word followed by a blank; pairs: the joined
// neighbours of the kept words, separated by blanks. A stop word is left out
// without breaking a pair. Both are empty when no word is kept.
void GetIndexWordsAndPairs(const QString& text, QString& words, QString& pairs);
// The words alone, for a caller that has no use for the pairs.
QString GetIndexWords(const QString& text);

// The same for UTF-8 text read from the source's position to its end, written
// as UTF-8 from the current positions of the two targets. Reads in blocks, so
// the source is never held in memory.
void ExtractIndexWordsFromStream(TOxStream& source, TOxStream& words, TOxStream& pairs);

// A blank, then each part of the request followed by a blank: parts are
// case-folded with their quotes and "*" kept; a part whose unquoted form is
// empty is dropped unless it is a lone double quote; with dropStopWords a
// part whose unquoted form is a stop word is dropped. Empty when no part is kept.
QString NormalizeSearchTerms(const QString& text, bool dropStopWords);

// One leading and one trailing double quote removed.
QString UnquoteWord(const QString& word);
