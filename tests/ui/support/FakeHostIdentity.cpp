/*
 * Installs an identity that answers one fixed host type; the destructor installs null, not the
 * identity in place before, so instances do not nest.
 */
#include "support/FakeHostIdentity.h"

#include <memory>

namespace
{
class FixedHostIdentity : public HostIdentity
{
public:
    explicit FixedHostIdentity (int t) : type (t) {}
    int getHostType() const override { return type; }

private:
    int type;
};
} // namespace

FakeHostIdentity::FakeHostIdentity (juce::PluginHostType::HostType type)
{
    HostIdentity::install (std::make_shared<FixedHostIdentity> ((int) type));
}

FakeHostIdentity::~FakeHostIdentity()
{
    HostIdentity::install (nullptr);
}
