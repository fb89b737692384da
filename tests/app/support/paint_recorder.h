#pragma once
// What a widget paints, recorded without rasterising: each text with the pen it is drawn in,
// each filled shape with its brush, each pixmap. Tests read the colours a screen really uses
// for a caption or a mark, and measure them against the fill they stand on.
#include <QColor>
#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainterPath>
#include <QPolygonF>
#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

namespace sarvel::app::testing {

struct PaintRecord {
  struct Text {
    QString text;
    QColor pen;
  };
  struct Fill {
    QColor brush;
    QColor pen;     // its outline, invalid when it has none
    QRectF bounds;  // in the painter's coordinates of the moment
  };
  std::vector<Text> texts;
  std::vector<Fill> fills;
  std::vector<QImage> images;

  // The pen of the first text that contains `part`; invalid when none does.
  QColor penOf(const QString& part) const {
    for (const Text& t : texts) {
      if (t.text.contains(part)) return t.pen;
    }
    return {};
  }
};

class PaintRecorder : public QPaintDevice {
 public:
  explicit PaintRecorder(QSize size) : size_(size), engine_(std::make_unique<Engine>(record)) {}
  ~PaintRecorder() override = default;
  QPaintEngine* paintEngine() const override { return engine_.get(); }

  // Paints `widget` and its children into a fresh record.
  static PaintRecord of(QWidget* widget) {
    PaintRecorder recorder(widget->size());
    widget->render(&recorder);
    return recorder.record;
  }

  PaintRecord record;

 protected:
  int metric(PaintDeviceMetric metric) const override {
    switch (metric) {
      case PdmWidth: return size_.width();
      case PdmHeight: return size_.height();
      case PdmDepth: return 32;
      case PdmNumColors: return 0x7fffffff;
      case PdmDpiX:
      case PdmDpiY:
      case PdmPhysicalDpiX:
      case PdmPhysicalDpiY: return 96;
      case PdmDevicePixelRatio: return 1;
      case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
      default: return QPaintDevice::metric(metric);
    }
  }

 private:
  class Engine : public QPaintEngine {
   public:
    explicit Engine(PaintRecord& record) : QPaintEngine(QPaintEngine::AllFeatures), record_(record) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }
    void updateState(const QPaintEngineState& state) override {
      if (state.state() & DirtyPen) pen_ = state.pen();
      if (state.state() & DirtyBrush) brush_ = state.brush();
    }
    void drawTextItem(const QPointF&, const QTextItem& item) override { record_.texts.push_back({item.text(), pen_.color()}); }
    void drawPath(const QPainterPath& path) override { fill(path.boundingRect()); }
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode) override {
      fill(QPolygonF(QList<QPointF>(points, points + count)).boundingRect());
    }
    void drawRects(const QRectF* rects, int count) override {
      for (int i = 0; i < count; ++i) fill(rects[i]);
    }
    void drawEllipse(const QRectF& rect) override { fill(rect); }
    void drawPixmap(const QRectF&, const QPixmap& pixmap, const QRectF&) override { record_.images.push_back(pixmap.toImage()); }
    void drawImage(const QRectF&, const QImage& image, const QRectF&, Qt::ImageConversionFlags) override {
      record_.images.push_back(image);
    }

   private:
    void fill(const QRectF& bounds) {
      if (brush_.style() != Qt::NoBrush) {
        record_.fills.push_back({brush_.color(), pen_.style() == Qt::NoPen ? QColor() : pen_.color(), bounds});
      }
    }
    PaintRecord& record_;
    QPen pen_;
    QBrush brush_;
  };

  QSize size_;
  std::unique_ptr<Engine> engine_;
};

}  // namespace sarvel::app::testing
