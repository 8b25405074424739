#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

// Called once by every fuzz program before its first input: makes the
// application object and points the registry, the temporary folder and the
// item model's pending files at a folder of this run, so a run never touches
// the user's settings.
void OxFuzzInit();

// The folder of this run (removed when the program ends normally).
QString OxFuzzFolder();

// An empty folder below the run's folder, emptied again on every call.
QString OxFuzzCleanFolder(const QString& name);

inline QByteArray OxFuzzBytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}
