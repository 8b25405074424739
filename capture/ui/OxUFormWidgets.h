#pragma once

#include <QLatin1String>

// Gives a control its design name, which the forms' tests look it up by.
template <class TWidget> TWidget* OxNamed(TWidget* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}
