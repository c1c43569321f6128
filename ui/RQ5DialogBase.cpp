#include "ui/RQ5DialogBase.h"

RQ5DialogBase::RQ5DialogBase()
{
    setLookAndFeel (&lookAndFeel);
    setWantsKeyboardFocus (true);
}

RQ5DialogBase::~RQ5DialogBase()
{
    // The look-and-feel is a member: it must not be in use when it goes.
    setLookAndFeel (nullptr);
}
