/*
 * Preloads a list of pictures one after another and shows progress by shrinking a blank frog
 * inside a frog-shaped clip. setLoadingParam() supplies the list and the finish step, and update()
 * then drives everything: it starts a load, waits until the callback clears the loading flag, and
 * moves on to the next entry. Once the count reaches the list size, the full frog pops up and the
 * finish step runs at the end of that animation.
 */
#include "game/screens/LoadingScene.h"

#include <cstdio>

#include "engine/actions/Actions.h"
#include "engine/label/Label.h"
#include "engine/media/Animation.h"
#include "engine/media/ClippingNode.h"
#include "engine/media/Sprite.h"
#include "engine/media/SpriteFrameCache.h"
#include "engine/media/TextureCache.h"
#include "engine/platform/FileUtils.h"
#include "engine/ui/LayoutReader.h"
#include "engine/ui/Widget.h"
#include "game/screens/UIUtil.h"
#include "game/screens/VisibleRect.h"

using namespace engine;

const char* const LoadingScene::s_sLAYOUT = "layers/loading.json";

namespace {
Vec2 centred(float x, float y) { return VisibleRect::pointFromDockPosition(x, y, HDOCK_CENTER, VDOCK_CENTER, false); }

// The busy dots: 25 frames of the white-dot sheet, 0.07 s each, for ever.
Node* createBusyDots() {
    Sprite* holder = Sprite::create();
    if (!holder) return nullptr;
    SpriteFrameCache::getInstance()->addSpriteFramesWithFile("sprite_anim/white_dot.plist");
    Animation* animation = Animation::create();
    char name[32];
    for (int i = 1; i <= 25; ++i) {
        // The number is padded to two digits, so 7 gives white_00007.png and 25 gives
        // white_00025.png.
        std::snprintf(name, sizeof name, "white_000%.2d.png", i);
        animation->addSpriteFrameWithName(name);
    }
    animation->setDelayPerUnit(0.07f);
    animation->setRestoreOriginalFrame(true);
    // front() needs at least one frame, so without frames the holder is returned empty and the
    // scene simply shows no dots.
    if (!animation->getFrames().empty()) {
        Sprite* dots = Sprite::createWithSpriteFrame(animation->getFrames().front()->getSpriteFrame());
        if (dots) {
            if (Action* forever = RepeatForever::create(Animate::create(animation))) dots->runAction(forever);
            holder->addChild(dots);
        }
    }
    return holder;
}
}  // namespace

bool LoadingScene::init() {
    if (!Scene::init()) return false;
    Layer* layer = Layer::create();
    if (!layer) return false;

    if (ui::Widget* background = ui::loadLayout(s_sLAYOUT)) layer->addChild(background, 1);

    if (Sprite* outline = Sprite::create("scenes/loading/frog_frame.png")) {
        outline->setAnchorPoint(Vec2(0.5f, 0.f));
        outline->setPosition(centred(320.f, 560.f));
        layer->addChild(outline, 2);
    }

    // The stencil shares the outline's anchor and position, so the clipped filling lines up with
    // the drawn contour.
    Sprite* stencil = Sprite::create("scenes/loading/frog_white.png");
    if (stencil) {
        stencil->setAnchorPoint(Vec2(0.5f, 0.f));
        stencil->setPosition(centred(320.f, 560.f));
    }
    ClippingNode* clip = ClippingNode::create(stencil);
    if (!clip) return false;
    clip->setAlphaThreshold(0.f);
    clip->setInverted(false);
    clip->setPosition(Vec2(0.f, 0.f));
    layer->addChild(clip, 1);

    m_pBlankFrog = Sprite::create("scenes/loading/frog_blank.png");
    // An empty sprite stands in for a picture that cannot be loaded, because update() uses this
    // pointer without a null check.
    if (!m_pBlankFrog) m_pBlankFrog = Sprite::create();
    if (!m_pBlankFrog) return false;
    // Anchored at its top edge, with the bottom at design height 560, the blank frog shrinks
    // upwards when scaled and uncovers the stencil area from the bottom.
    m_pBlankFrog->setAnchorPoint(Vec2(0.5f, 1.f));
    m_pBlankFrog->setPosition(centred(320.f, 560.f + m_pBlankFrog->getContentSize().height));
    clip->addChild(m_pBlankFrog, 0);

    m_pFullFrog = Sprite::create("scenes/loading/frog.png");
    if (!m_pFullFrog) m_pFullFrog = Sprite::create();
    if (!m_pFullFrog) return false;
    m_pFullFrog->setAnchorPoint(Vec2(0.5f, 0.5f));
    m_pFullFrog->setPosition(centred(320.f, 560.f + m_pFullFrog->getContentSize().height / 2.f));
    // Hidden until loading is done; update() shows it just before the closing animation.
    m_pFullFrog->setVisible(false);
    layer->addChild(m_pFullFrog, 3);

    if (Node* dots = createBusyDots()) {
        dots->setPosition(centred(420.f, 488.f));
        layer->addChild(dots, 4);
    }

    if (Label* caption = UIUtil::createLabel("loading", 32.f)) {
        caption->setPosition(centred(313.f, 488.f));
        layer->addChild(caption, 2);
    }

    addChild(layer);
    scheduleUpdate();
    return true;
}

void LoadingScene::setLoadingParam(std::vector<std::string> files, FinishCallBack finish) {
    m_vFileList = std::move(files);
    m_finishCallBack = std::move(finish);
    m_nLoadedCount = 0;
    purgeUnusedSpriteFramesAndTextures();
    FileUtils::getInstance().purgeCachedEntries();
}

void LoadingScene::onLoadReported() {
    // The count rises even when a picture failed to load, so a bad entry cannot stall the list.
    ++m_nLoadedCount;
    m_bIsLoading = false;
}

void LoadingScene::update(float /*dt*/) {
    if (m_bIsLoading || m_bIsFinishing) return;
    const int total = static_cast<int>(m_vFileList.size());
    if (m_nLoadedCount < total) {
        // Set before the call: a cached picture reports back before it returns.
        m_bIsLoading = true;
        // The scale reflects the loads completed so far: with four files it is 1, 0.75, 0.5 and
        // 0.25 as each load starts. The total cannot be zero here, since the loaded count is below
        // it.
        m_pBlankFrog->setScale(1.f, 1.f - static_cast<float>(m_nLoadedCount) / static_cast<float>(total));
        // The scene stays alive until its load reports back, whatever happens
        // to it meanwhile; the outcome of the load does not matter.
        retain();
        // The loaded count is also the index of the next file, which works because only one load
        // is in flight at a time.
        TextureCache::getInstance()->addImageAsync(m_vFileList[static_cast<std::size_t>(m_nLoadedCount)],
                                                   [this](Texture2D*) {
                                                       onLoadReported();
                                                       // This balances the retain() above and must come
                                                       // last, as it may destroy the scene.
                                                       release();
                                                   });
        return;
    }
    // Every entry reported back (or there was none to load).
    if (!m_finishCallBack) return;
    // The flag stays set so later frames do not start the sequence again. The sequence takes 0.07
    // + 0.13 + 0.8 = 1 second before the finish step. Without a finish step this point is not
    // reached and the scene stays as it is.
    m_bIsFinishing = true;
    m_pFullFrog->setVisible(true);
    m_pFullFrog->runAction(Sequence::create(ScaleTo::create(0.07f, 1.2f), ScaleTo::create(0.13f, 1.f),
                                            DelayTime::create(0.8f), CallFunc::create([this] {
                                                // The call goes through a local copy, because the
                                                // finish step may replace this scene and destroy the
                                                // member while it is still running.
                                                FinishCallBack finish = m_finishCallBack;
                                                if (finish) finish();
                                            })));
}
