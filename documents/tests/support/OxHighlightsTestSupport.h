#pragma once

#include "OxTestSupport.h"
#include "OxUCvRepositoriesCtlr.h"
#include "OxUIEHighlightStorageRepository.h"

#include <QTemporaryDir>

#include <memory>

#include <gtest/gtest.h>

// Two real repositories (the default one and "Other") opened by the
// repositories controller; highlights and pages are written through the
// highlight storage, as the page highlighter writes them.
class HighlightsRepositoryTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    void Reopen();

    // A page record with content, and count highlights on it.
    void AddPage(const QString& url, const QString& title, const QString& html, int highlights,
        const QString& repositoryId = {});
    static TOxHighlightInfo Highlight(const QString& id, const QString& text, int style = 0);
    QList<TOxHighlightRec> Rows(const QString& url, const QString& repositoryId = {});
    bool PageExists(const QString& url, const QString& repositoryId = {});

    QTemporaryDir temp;
    std::unique_ptr<TOxScopedEnvironment> registryRoot;
    std::unique_ptr<TOxCvRepositoriesController> controller;
    QString defaultId;
    QString otherId;

private:
    void Open();
    void Close();
    TOxRepositoryValues Values(int n);
};
