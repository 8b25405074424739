// Lists the authentication package in the local machine's security
// providers, as the package's installation does (scripts/register-quilmarap.sh
// runs it); the program itself only reads the listing.
//
//   QuilmarAPRegister [--remove]
//
// Keeps the other providers listed. Exit code 0: done; 1: the hive cannot be
// written (it belongs to whoever installs for the machine); 2: wrong use.
#include "OxPlatformRegistry.h"
#include "OxUSSPI.h"

#include <QRegularExpression>
#include <QStringList>

#include <cstdio>
#include <cstring>

int main(int argc, char* argv[])
{
    const bool remove = argc == 2 && std::strcmp(argv[1], "--remove") == 0;
    if (argc > 2 || (argc == 2 && !remove)) {
        std::fputs("Usage: QuilmarAPRegister [--remove]\n", stderr);
        return 2;
    }
    const QString fileName = QString::fromLatin1(TOxSSPILib::LibraryFileName);
    try {
        TRegistry registry(TRegRootKey::LocalMachine);
        if (!registry.OpenKey(SecurityProvidersKey, true)) {
            std::fprintf(stderr, "Cannot write %s\n", qPrintable(TRegistry::HiveFileName(TRegRootKey::LocalMachine)));
            return 1;
        }
        QString listing;
        registry.ReadString(SecurityProvidersValue, listing);
        QStringList providers = listing.split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts);
        providers.removeIf([&](const QString& each) { return each.compare(fileName, Qt::CaseInsensitive) == 0; });
        if (!remove)
            providers.append(fileName);
        registry.WriteString(SecurityProvidersValue, providers.join(QStringLiteral(", ")));
    } catch (const ERegistryException& error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.Message()));
        return 1;
    }
    return 0;
}
