#include "channelsetupdialog.h"

ChannelSetupDialog::ChannelSetupDialog(CChannelInfo* node, QWidget* parent)
    : QDialog(parent)
    , m_Node(node)
{
}

void ChannelSetupDialog::Init() {}
