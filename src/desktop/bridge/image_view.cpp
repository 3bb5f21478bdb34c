#include "desktop/bridge/image_view.hpp"

#include <QtGui/QColorSpace>
#include <QtQuick/QQuickWindow>
#include <QtQuick/QSGGeometryNode>
#include <QtQuick/QSGMaterial>
#include <QtQuick/QSGMaterialShader>
#include <QtQuick/QSGRendererInterface>
#include <QtQuick/QSGSimpleTextureNode>
#include <QtQuick/QSGTexture>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "engine/media/color_table.hpp"

namespace korvel::bridge {

namespace {

using media::color::Table3d;

std::mutex source_mu;
ImageView::TableSource& table_source() {
  static ImageView::TableSource source;
  return source;
}

// The shader pair of qt_add_shaders (src/desktop/CMakeLists.txt), with its uniform block: the
// matrix, then the opacity.
class TableShader : public QSGMaterialShader {
 public:
  TableShader() {
    setShaderFileName(VertexStage,
                      QStringLiteral(":/korvel/bridge/shaders/table_picture.vert.qsb"));
    setShaderFileName(FragmentStage,
                      QStringLiteral(":/korvel/bridge/shaders/table_picture.frag.qsb"));
  }
  bool updateUniformData(RenderState& state, QSGMaterial*, QSGMaterial*) override;
  void updateSampledImage(RenderState& state, int binding, QSGTexture** texture,
                          QSGMaterial* material, QSGMaterial*) override;
};

// The picture's texture and the table's (both owned by the node that holds the material).
class TableMaterial : public QSGMaterial {
 public:
  TableMaterial() { setFlag(Blending, true); }
  QSGMaterialType* type() const override {
    static QSGMaterialType kind;
    return &kind;
  }
  QSGMaterialShader* createShader(QSGRendererInterface::RenderMode) const override {
    return new TableShader;
  }
  int compare(const QSGMaterial* other) const override {
    const auto* o = static_cast<const TableMaterial*>(other);
    if (picture != o->picture) return picture < o->picture ? -1 : 1;
    if (table != o->table) return table < o->table ? -1 : 1;
    return 0;
  }
  QSGTexture* picture = nullptr;
  QSGTexture* table = nullptr;
};

bool TableShader::updateUniformData(RenderState& state, QSGMaterial*, QSGMaterial*) {
  QByteArray* buf = state.uniformData();
  bool changed = false;
  if (state.isMatrixDirty()) {
    const QMatrix4x4 m = state.combinedMatrix();
    std::memcpy(buf->data(), m.constData(), 64);
    changed = true;
  }
  if (state.isOpacityDirty()) {
    const float opacity = state.opacity();
    std::memcpy(buf->data() + 64, &opacity, 4);
    changed = true;
  }
  return changed;
}

void TableShader::updateSampledImage(RenderState& state, int binding, QSGTexture** texture,
                                     QSGMaterial* material, QSGMaterial*) {
  auto* m = static_cast<TableMaterial*>(material);
  QSGTexture* t = binding == 1 ? m->picture : m->table;
  if (!t) return;
  t->commitTextureOperations(state.rhi(), state.resourceUpdateBatch());
  *texture = t;
}

// A picture drawn through the table: one quad, its material and the two textures it owns.
class TableNode : public QSGGeometryNode {
 public:
  TableNode(QSGTexture* picture, QSGTexture* table)
      : geometry_(QSGGeometry::defaultAttributes_TexturedPoint2D(), 4) {
    material_.picture = picture;
    material_.table = table;
    setGeometry(&geometry_);
    setMaterial(&material_);
  }
  ~TableNode() override {
    delete material_.picture;
    delete material_.table;
  }
  TableNode(const TableNode&) = delete;
  TableNode& operator=(const TableNode&) = delete;
  // The next frame of the same clip: only the picture's texture changes.
  void set_picture(QSGTexture* picture) {
    delete material_.picture;
    material_.picture = picture;
    markDirty(DirtyMaterial);
  }
  void set_rect(const QRectF& rect) {
    QSGGeometry::updateTexturedRectGeometry(&geometry_, rect, QRectF(0, 0, 1, 1));
    markDirty(DirtyGeometry);
  }

 private:
  QSGGeometry geometry_;
  TableMaterial material_;
};

// `image` converted to display colours on the processor, with the kernel whose nodes the shader
// reads (the software renderer's path); unchanged without a table.
QImage converted(const QImage& image, const Table3d* table) {
  if (!table || image.isNull()) return image;
  QImage out = image.convertToFormat(QImage::Format_RGB888);
  out.setColorSpace(QColorSpace());
  for (int y = 0; y < out.height(); ++y)
    table->apply(out.scanLine(y), static_cast<uint64_t>(out.width()));
  return out;
}

}  // namespace

void ImageView::set_table_source(TableSource source) {
  const std::lock_guard lock(source_mu);
  table_source() = std::move(source);
}

std::shared_ptr<const Table3d> ImageView::table_for(const QImage& image) {
  if (image.isNull() || image.colorSpace() != QColorSpace(QColorSpace::SRgb)) return nullptr;
  TableSource source;
  {
    const std::lock_guard lock(source_mu);
    source = table_source();
  }
  return source ? source() : nullptr;
}

ImageView::ImageView(QQuickItem* parent) : QQuickItem(parent) {
  setFlag(ItemHasContents, true);
}

void ImageView::set_image(const QImage& image) {
  if (image_.cacheKey() == image.cacheKey() && image_.size() == image.size()) return;
  image_ = image;
  image_dirty_ = true;
  emit image_changed();
  update();
}

QSGNode* ImageView::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
  const int w = image_.width();
  const int h = image_.height();
  if (image_.isNull() || w == 0 || h == 0 || width() <= 0 || height() <= 0) {
    delete old;
    drawn_table_.reset();
    return nullptr;
  }
  QSGNode* root = old;
  if (!root) {
    root = new QSGNode;
    image_dirty_ = true;
  }
  const bool whole = w <= tile_size && h <= tile_size;
  std::shared_ptr<const Table3d> table = table_for(image_);
  // A new display profile gives a new table: the same picture is drawn again with it.
  if (table != drawn_table_) image_dirty_ = true;
  if (image_dirty_) {
    const QSGRendererInterface* renderer = window()->rendererInterface();
    const bool shader =
        table && whole && renderer && QSGRendererInterface::isApiRhiBased(renderer->graphicsApi());
    auto* kept = root->childCount() == 1 ? dynamic_cast<TableNode*>(root->firstChild()) : nullptr;
    if (!shader || table != drawn_table_ || !kept) {
      kept = nullptr;
      while (QSGNode* child = root->firstChild()) {
        root->removeChildNode(child);
        delete child;
      }
    }
    if (shader) {
      QSGTexture* picture = window()->createTextureFromImage(image_);
      picture->setFiltering(QSGTexture::Linear);
      if (kept) {
        kept->set_picture(picture);
      } else {
        const std::vector<uint8_t> texels = table->texture();
        const QImage nodes(texels.data(), static_cast<int>(Table3d::texture_width),
                           static_cast<int>(Table3d::grid),
                           static_cast<qsizetype>(Table3d::texture_width) * 4,
                           QImage::Format_RGBA8888);
        QSGTexture* table_texture = window()->createTextureFromImage(nodes.copy());
        table_texture->setFiltering(QSGTexture::Nearest);
        root->appendChildNode(new TableNode(picture, table_texture));
      }
    } else {
      const QImage shown = converted(image_, table.get());
      for (int ty = 0; ty < h; ty += tile_size) {
        for (int tx = 0; tx < w; tx += tile_size) {
          auto* node = new QSGSimpleTextureNode;
          node->setOwnsTexture(true);
          const QRect part(tx, ty, std::min(tile_size, w - tx), std::min(tile_size, h - ty));
          node->setTexture(window()->createTextureFromImage(whole ? shown : shown.copy(part)));
          node->setFiltering(QSGTexture::Linear);
          root->appendChildNode(node);
        }
      }
    }
    drawn_table_ = std::move(table);
    image_dirty_ = false;
  }
  // The tiles in the order they were made: rows of columns.
  const qreal sx = width() / w;
  const qreal sy = height() / h;
  const int columns = (w + tile_size - 1) / tile_size;
  int i = 0;
  for (QSGNode* child = root->firstChild(); child; child = child->nextSibling(), ++i) {
    const int tx = (i % columns) * tile_size;
    const int ty = (i / columns) * tile_size;
    const int tw = std::min(tile_size, w - tx);
    const int th = std::min(tile_size, h - ty);
    const QRectF rect(tx * sx, ty * sy, tw * sx, th * sy);
    if (auto* table_node = dynamic_cast<TableNode*>(child))
      table_node->set_rect(rect);
    else
      static_cast<QSGSimpleTextureNode*>(child)->setRect(rect);
  }
  return root;
}

}  // namespace korvel::bridge
