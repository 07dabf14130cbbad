#pragma once
// A clipping node: its children (and its own draw) are drawn only where the
// stencil node's pixels pass the alpha test (alpha > threshold; a threshold of
// 1 means the stencil's whole shape, no alpha test), or only outside them when
// inverted. The stencil is placed in the clipping node's space, drawn with its
// transform into the mask and never shown itself. It enters and exits with the
// clipping node, so its actions run.
//
// Visiting emits: StencilBegin(threshold, inverted), the stencil's commands,
// StencilContentBegin, the clipped content, StencilEnd. Without a stencil the
// content is drawn unclipped. Nesting is allowed; the backend keeps a stack.

#include "engine/scene/Node.h"

namespace engine {

class ClippingNode : public Node {
public:
    static ClippingNode* create();
    static ClippingNode* create(Node* stencil);
    ~ClippingNode() override;
    bool init() override;
    bool init(Node* stencil);

    Node* getStencil() const { return m_pStencil; }
    void setStencil(Node* stencil);  // retained
    float getAlphaThreshold() const { return m_fAlphaThreshold; }
    void setAlphaThreshold(float threshold);  // clamped to 0..1
    bool isInverted() const { return m_bInverted; }
    void setInverted(bool inverted) { m_bInverted = inverted; }

    void onEnter() override;
    void onEnterTransitionDidFinish() override;
    void onExitTransitionDidStart() override;
    void onExit() override;
    void cleanup() override;
    void visit(DrawList& list, const VisitState& parentState) override;

protected:
    ClippingNode() = default;
    Node* m_pStencil = nullptr;
    float m_fAlphaThreshold = 1.f;
    bool m_bInverted = false;
};

}  // namespace engine
