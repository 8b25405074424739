// Settings stores (".xto") read from any file: registering and opening it,
// walking every key and reading every value, and writing the document out.
#include "FuzzSupport.h"
#include "OxStringList.h"
#include "OxXMLStore.h"

#include <QFile>

#include <exception>

namespace {

const QString StoreId = QStringLiteral("{04F7D838-5E63-4A86-B031-18B472B3660C}");

void Walk(TOxXMLKey* key, int depth)
{
    if (key == nullptr || depth > 100)
        return;
    (void)key->GetName();
    TOxStringList values;
    key->GetValues(values);
    for (int i = 0; i < values.GetCount(); ++i) {
        const QString name = values.GetName(i);
        QString text;
        int number = 0;
        (void)key->TryReadString(name, text);
        (void)key->TryReadInteger(name, number);
        try {
            (void)key->ReadBool(name);
        } catch (const std::exception&) {
        }
    }
    for (int i = 0; i < key->GetKeyCount(); ++i)
        Walk(key->GetKey(i), depth + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    OxFuzzInit();
    const QString fileName = OxFuzzCleanFolder(QStringLiteral("store")) + QStringLiteral("/Corvelle.xto");
    {
        QFile file(fileName);
        if (!file.open(QIODevice::WriteOnly))
            return 0;
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    TOxXMLStore store;
    store.Scope = ssCurrentUser;
    store.SetID(StoreId);
    store.AppName = QStringLiteral("Corvelle");
    store.SetOptions(xsoNodeAutoIndent);
    try {
        store.Register(fileName);
        if (store.Open()) {
            Walk(store.RootKey(), 0);
            (void)store.DocumentText();
            store.Save();
        }
    } catch (const std::exception&) {
    }
    try {
        store.Close(false);
    } catch (const std::exception&) {
    }
    return 0;
}
