#pragma once

#include <QString>

// The optical zoom of a browser control, as the custom zoom dialog uses it.
class IOxOpticalZoom {
public:
    virtual ~IOxOpticalZoom() = default;
    // The range packed as the browser answers it: the lowest percentage in
    // the low word, the highest in the high word.
    virtual quint32 OpticalZoomRange() = 0;
    virtual int OpticalZoom() = 0;
    virtual void SetOpticalZoom(int percent) = 0;
};

// The rules of the custom zoom dialog.
class TOxCustomZoom {
public:
    static const QString NoBrowserMessage;

    explicit TOxCustomZoom(IOxOpticalZoom* browser = nullptr)
        : FBrowser(browser)
    {
    }
    IOxOpticalZoom* Browser() const { return FBrowser; }
    void SetBrowser(IOxOpticalZoom* browser) { FBrowser = browser; }

    // On show: false without a browser (the dialog reports and cancels);
    // otherwise the spin's range and value come from the browser.
    bool Prepare();
    int Minimum() const { return FMinimum; }
    int Maximum() const { return FMaximum; }
    int Value() const { return FValue; }
    // "OK": the browser takes the value, kept within the range.
    void Accept(int percent);

private:
    IOxOpticalZoom* FBrowser;
    int FMinimum = 0;
    int FMaximum = 0;
    int FValue = 0;
};

// What a turn of the mouse wheel asks of the optical zoom.
enum TOxZoomStep { zsNone, zsIn, zsOut };
// Only with Ctrl held and when no control below the window took the wheel.
TOxZoomStep OxWheelZoomStep(bool ctrlHeld, bool usedByControl, int angleDeltaY);
