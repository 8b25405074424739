/*
 * Holds the process-wide UI hooks and answers modifier-key questions through them.
 */
#include "OxUCmdHooks.h"

TOxCmdUiHooks& CmdUiHooks()
{
    static TOxCmdUiHooks hooks;
    return hooks;
}

namespace {

bool ModifierDown(Qt::KeyboardModifier modifier)
{
    const auto& hooks = CmdUiHooks();
    // An unset hook reads as key up; calling it unchecked would throw.
    return hooks.KeyboardModifiers && hooks.KeyboardModifiers().testFlag(modifier);
}

} // namespace

bool IsCtrlDown()
{
    return ModifierDown(Qt::ControlModifier);
}

bool IsShiftDown()
{
    return ModifierDown(Qt::ShiftModifier);
}

bool IsAltDown()
{
    return ModifierDown(Qt::AltModifier);
}
