/*
 * Forgets the manager's pending chain-edit notices identically in both directions, always
 * reporting success.
 */
#include "chain/ChainNoticeReset.h"

#include "chain/PitchSequencerManager.h"

bool ChainNoticeReset::perform()
{
    manager.forgetChainEditNotices();
    return true;
}

bool ChainNoticeReset::undo()
{
    manager.forgetChainEditNotices();
    return true;
}
