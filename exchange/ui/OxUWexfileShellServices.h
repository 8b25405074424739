#pragma once

#include "OxUCmdShellServices.h"

#include <memory>

class TOxWexfileImporterThread;

// The capture-queue importer behind the main window's start, drain and stop;
// everything else goes to the services installed before.
class TOxWexfileShellServices : public TOxForwardingShellServices {
public:
    using TOxForwardingShellServices::TOxForwardingShellServices;
    ~TOxWexfileShellServices() override;

    void StartImporter(std::function<void()> notify) override;
    void DrainImporter(const std::function<void(const QString& text, int dialogType)>& show) override;
    void StopImporter() override;

    TOxWexfileImporterThread* Importer() const { return FImporter.get(); }

private:
    std::unique_ptr<TOxWexfileImporterThread> FImporter;
};

// Seconds between the importer's passes for the threads started from now on
// (60 by default).
void OxSetWexfileImporterInterval(int seconds);
int OxWexfileImporterInterval();
