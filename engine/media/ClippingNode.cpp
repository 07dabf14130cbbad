/*
 * Draws a node's content through a mask shaped by a second node, the stencil. The stencil is
 * retained here but not added as a child, so the enter, exit and cleanup calls are passed on to it
 * by hand. Drawing records the mask, then the content, then the end of the clipping; without a
 * stencil the node draws like a plain one.
 */
#include "engine/media/ClippingNode.h"

#include "engine/render/DrawList.h"

namespace engine {

ClippingNode* ClippingNode::create() {
    auto* n = new (std::nothrow) ClippingNode();
    return autoreleaseIfInitialised(n, n && n->init());
}

ClippingNode* ClippingNode::create(Node* stencil) {
    auto* n = new (std::nothrow) ClippingNode();
    return autoreleaseIfInitialised(n, n && n->init(stencil));
}

ClippingNode::~ClippingNode() {
    // A stencil still running gets its exit call before the reference is dropped.
    if (m_pStencil) {
        if (m_pStencil->isRunning()) m_pStencil->onExit();
        m_pStencil->release();
    }
}

bool ClippingNode::init() { return init(nullptr); }

bool ClippingNode::init(Node* stencil) {
    if (!Node::init()) return false;
    setStencil(stencil);
    return true;
}

// Swaps the mask, also while the node is running: the old stencil then gets both exit calls and
// the new one both enter calls, so each sees a full cycle. Null turns clipping off.
void ClippingNode::setStencil(Node* stencil) {
    if (stencil == m_pStencil) return;
    if (stencil) stencil->retain();
    if (m_pStencil) {
        if (m_pStencil->isRunning()) {
            m_pStencil->onExitTransitionDidStart();
            m_pStencil->onExit();
        }
        m_pStencil->release();
    }
    m_pStencil = stencil;
    if (m_pStencil && m_bRunning) {
        m_pStencil->onEnter();
        m_pStencil->onEnterTransitionDidFinish();
    }
}

void ClippingNode::setAlphaThreshold(float threshold) {
    m_fAlphaThreshold = threshold < 0.f ? 0.f : (threshold > 1.f ? 1.f : threshold);
}

void ClippingNode::onEnter() {
    Node::onEnter();
    if (m_pStencil && !m_pStencil->isRunning()) m_pStencil->onEnter();
}

void ClippingNode::onEnterTransitionDidFinish() {
    Node::onEnterTransitionDidFinish();
    if (m_pStencil) m_pStencil->onEnterTransitionDidFinish();
}

void ClippingNode::onExitTransitionDidStart() {
    // Leaving mirrors entering: the stencil goes first here, while on enter the node does.
    if (m_pStencil) m_pStencil->onExitTransitionDidStart();
    Node::onExitTransitionDidStart();
}

void ClippingNode::onExit() {
    if (m_pStencil && m_pStencil->isRunning()) m_pStencil->onExit();
    Node::onExit();
}

void ClippingNode::cleanup() {
    if (m_pStencil) m_pStencil->cleanup();
    Node::cleanup();
}

void ClippingNode::visit(DrawList& list, const VisitState& parentState) {
    // Both early returns come before beginStencil, so a begun stencil is always ended.
    if (!m_bVisible) return;
    if (!m_pStencil) {
        Node::visit(list, parentState);
        return;
    }
    // The stencil lives in this node's space and shapes the mask only: it is
    // visited with this node's transform and full opacity.
    VisitState maskState;
    maskState.transform = parentState.transform.concat(getNodeToParentTransform());
    list.beginStencil(m_fAlphaThreshold, m_bInverted);
    m_pStencil->visit(list, maskState);
    list.beginStencilContent();
    // Takes parentState, not maskState, which already includes this node's own transform.
    Node::visit(list, parentState);
    list.endStencil();
}

}  // namespace engine
