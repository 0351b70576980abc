/*
 * Builds the small configuration tree that the client model tests use: channel "Line" with device
 * "Dev" under a root, groups under the device, and tags under a group. Add creates, names and
 * appends each node, failing the running test if either step is refused. groups() and key() turn
 * the device's groups into the keyed map that the models take.
 */
#include "tagtree.h"

#include "channeldata.h"
#include "devicedata.h"

#include <QtTest>

namespace {

template <class Node>
Node* Add(CItem& parent, const std::string& name)
{
    auto* node = new Node;
    // A node that is not renamed or not appended is deleted here, because the tree did not take
    // it.
    if (!node->Rename(name) || !parent.AppendChild(node)) {
        delete node;
        QTest::qFail("node not added", __FILE__, __LINE__);
        return nullptr;
    }
    return node;
}

} // namespace

TagTree::TagTree()
{
    auto* channel = Add<CChannelInfo>(m_Root, "Line");
    channel->Init();
    m_Device = Add<CDeviceInfo>(*channel, "Dev");
}

CGroupInfo* TagTree::addGroup(const std::string& name)
{
    return Add<CGroupInfo>(*m_Device, name);
}

CDATagInfo* TagTree::addTag(CItem& group, const std::string& name)
{
    return Add<CDATagInfo>(group, name);
}

QMap<QString, CItem*> TagTree::groups() const
{
    QMap<QString, CItem*> groups;
    for (const auto& entry : *m_Device)
        groups.insert(key(*entry.second), entry.second);
    return groups;
}

QString TagTree::key(const CItem& group)
{
    std::string name;
    group.GetFullName(name);
    return QString::fromStdString(name);
}
