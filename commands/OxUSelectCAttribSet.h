#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// What the "Select Custom Attribute Set" dialog offers and gives back: the
// open repositories, the sets of the chosen one, the rows to preselect and
// the places of the chosen sets. Reads through the main context.
class TOxSelectCAttribSetModel {
public:
    struct TRepository {
        QString Id;
        QString Caption;
    };
    struct TSet {
        // The set item's entity id.
        QString Id;
        QString Name;
        int AttribTypeCount = 0;
    };

    // Only the default repository, as "Core".
    void FillDefaultRepository();
    // "Core", then every other open repository under its item's caption; one
    // whose item or caption is not found is left out.
    void FillRepositories();
    const QList<TRepository>& Repositories() const { return FRepositories; }
    int IndexOfRepository(const QString& reposId) const;

    // The sets of the repository sorted by name; none for an empty id or a
    // closed repository.
    void FillSets(const QString& reposId);
    const QList<TSet>& Sets() const { return FSets; }
    const QString& SetsReposId() const { return FSetsReposId; }

    // The rows of the sets the places (relationship ids in the listed
    // repository) lead to; an unknown place selects nothing.
    QList<int> RowsOfSetRelships(const QStringList& setRelshipIds) const;
    // The holding places (path selection) of the sets in the rows; a set
    // whose item or place is missing adds nothing.
    QStringList SetRelshipIdsOfRows(const QList<int>& rows) const;

    // The warning for OK without a repository or a set; empty when it may close.
    static QString CheckChoice(bool repositoryChosen, int selectedSets);

private:
    QList<TRepository> FRepositories;
    QList<TSet> FSets;
    QString FSetsReposId;
};
