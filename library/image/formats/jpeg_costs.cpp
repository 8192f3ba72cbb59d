#include "image/formats/jpeg_costs.h"

#include <algorithm>

#include <jerror.h>

#include "image/formats/decode_limits.h"

namespace {

int64_t roundUp(int64_t value, int64_t step)
{
    return (value + step - 1) / step;
}

// Blocks of a scan over the listed components, as libjpeg lays them out: a scan of one
// component covers its own blocks, an interleaved scan whole MCUs.
int64_t scanBlocks(j_decompress_ptr cinfo, const int* components, int count)
{
    if (count == 1) {
        const jpeg_component_info& c = cinfo->comp_info[components[0]];
        return int64_t(c.width_in_blocks) * c.height_in_blocks;
    }
    int64_t perMcu = 0;
    for (int i = 0; i < count; ++i) {
        const jpeg_component_info& c = cinfo->comp_info[components[i]];
        perMcu += int64_t(c.h_samp_factor) * c.v_samp_factor;
    }
    return roundUp(cinfo->image_width, int64_t(cinfo->max_h_samp_factor) * DCTSIZE) *
           roundUp(cinfo->image_height, int64_t(cinfo->max_v_samp_factor) * DCTSIZE) * perMcu;
}

// The frame's indices of the scan's components; all of them when one is missing.
int scanComponents(j_decompress_ptr cinfo, const JpegScan& scan, int* components)
{
    for (int i = 0; i < scan.components; ++i) {
        int found = -1;
        for (int c = 0; c < cinfo->num_components; ++c)
            if (cinfo->comp_info[c].component_id == scan.componentIds[i]) found = c;
        if (found < 0) break;
        components[i] = found;
        if (i + 1 == scan.components) return scan.components;
    }
    const int all = std::min(cinfo->num_components, MAX_COMPS_IN_SCAN);
    for (int c = 0; c < all; ++c) components[c] = c;
    return all;
}

// Scan data of the plan that lies before stream offset `position`.
int64_t scanBytesBefore(const JpegScanPlan& plan, int64_t position)
{
    int64_t bytes = 0;
    for (const JpegScan& scan : plan.scans)
        bytes += std::clamp<int64_t>(position - scan.dataStart, 0, scan.dataBytes);
    return bytes;
}

}  // namespace

int64_t JpegDecodeBytes(j_decompress_ptr cinfo, int mode, int64_t width, int64_t height)
{
    int64_t bytes = RowStep(mode, width) * height;
    const int64_t maxH = cinfo->max_h_samp_factor, maxV = cinfo->max_v_samp_factor;
    for (int c = 0; c < cinfo->num_components; ++c) {
        const jpeg_component_info& comp = cinfo->comp_info[c];
        const int64_t wide = roundUp(width * comp.h_samp_factor, maxH * DCTSIZE);
        const int64_t high = roundUp(height * comp.v_samp_factor, maxV * DCTSIZE);
        bytes += 4 * DCTSIZE * maxV * (wide * DCTSIZE + 64);
        if (jpeg_has_multiple_scans(cinfo)) {
            // Kept in whole MCUs.
            const int64_t across = roundUp(wide, comp.h_samp_factor) * comp.h_samp_factor;
            const int64_t down = roundUp(high, comp.v_samp_factor) * comp.v_samp_factor;
            bytes += across * down * int64_t(sizeof(JBLOCK));
        }
    }
    return bytes;
}

int64_t JpegDecodedSamples(j_decompress_ptr cinfo)
{
    int64_t blocks = 0;
    for (int c = 0; c < cinfo->num_components; ++c)
        blocks += int64_t(cinfo->comp_info[c].width_in_blocks) * cinfo->comp_info[c].height_in_blocks;
    return blocks * DCTSIZE2;
}

int64_t JpegScanWork(int64_t blocks, int ss, int se, int ah)
{
    if (ss == 0) return 4 * blocks;
    const int64_t band = se >= ss ? se - ss + 1 : 0;
    return blocks * (ah > 0 ? 2 + roundUp(band, 8) : 2);
}

int64_t JpegPlanWork(j_decompress_ptr cinfo, const JpegScanPlan& plan)
{
    int64_t work = 0;
    for (const JpegScan& scan : plan.scans) {
        int components[MAX_COMPS_IN_SCAN];
        const int count = scanComponents(cinfo, scan, components);
        work += JpegScanWork(scanBlocks(cinfo, components, count), scan.ss, scan.se, scan.ah);
    }
    return work;
}

void DecodeAccount::Arm(j_decompress_ptr cinfo, const JpegScanPlan& plan, int64_t sizeCost, const void* source,
                        JpegSourcePosition position)
{
    plan_ = &plan;
    sizeCost_ = sizeCost;
    planWork_ = JpegPlanWork(cinfo, plan);
    severalScans_ = jpeg_has_multiple_scans(cinfo);
    source_ = source;
    position_ = position;
    manager_.progress_monitor = monitor;
    cinfo->progress = &manager_;
}

bool DecodeAccount::Priced() const
{
    return plan_->scanCount <= kMaxJpegScans && planWork_ <= kMaxJpegPlanWork && justified(1, plan_->scanBytes);
}

// Whether the part `done` (0 to 1) of the decode's scan work and size is justified by
// `bytes` of scan data.
bool DecodeAccount::justified(double done, int64_t bytes) const
{
    done = std::clamp(done, 0.0, 1.0);
    bytes = std::max<int64_t>(bytes, 0);
    const int64_t work = int64_t(double(planWork_) * done), size = int64_t(double(sizeCost_) * done);
    return CostJustified(work, bytes, kJpegPlanWorkPerFileByte, kJpegPlanFloor) &&
           (sizeCost_ == 0 || CostJustified(size, bytes, kJpegBytesPerFileByte));
}

void DecodeAccount::monitor(j_common_ptr cinfo)
{
    auto* account = reinterpret_cast<DecodeAccount*>(cinfo->progress);
    if (!cinfo->is_decompressor || account->finished_) return;
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (!account->severalScans_) {
        // One scan, read as its rows are put out.
        if (d->output_height > 0) account->check(d, double(d->output_scanline) / double(d->output_height));
        return;
    }
    if (d->input_scan_number != account->scans_) account->scanStarted(d);
    if (account->planWork_ > 0 && d->total_iMCU_rows > 0) {
        const double rows = double(d->input_iMCU_row) / double(d->total_iMCU_rows);
        account->check(
            d, (double(account->workBefore_) + rows * double(account->scanWork_)) / double(account->planWork_));
    }
}

// libjpeg has read the header of another scan: its work joins the account, whatever the
// markers seemed to say before decoding.
void DecodeAccount::scanStarted(j_decompress_ptr cinfo)
{
    workBefore_ += scanWork_;
    scans_ = cinfo->input_scan_number;
    int components[MAX_COMPS_IN_SCAN];
    for (int i = 0; i < cinfo->comps_in_scan; ++i) components[i] = cinfo->cur_comp_info[i]->component_index;
    scanWork_ = JpegScanWork(scanBlocks(cinfo, components, cinfo->comps_in_scan), cinfo->Ss, cinfo->Se, cinfo->Ah);
    const int64_t work = workBefore_ + scanWork_;
    if (scans_ > kMaxJpegScans || work > kMaxJpegPlanWork ||
        !CostJustified(work, plan_->scanBytes, kJpegPlanWorkPerFileByte, kJpegPlanFloor))
        refuse(cinfo);
}

void DecodeAccount::checkAll(j_decompress_ptr cinfo)
{
    finished_ = true;
    readKnown_ = scanBytesBefore(*plan_, position(cinfo));
    if (!justified(1, readKnown_ - skipped_)) refuse(cinfo);
}

void DecodeAccount::NoteSkipped(j_decompress_ptr cinfo, int64_t bytes)
{
    // The bytes end where the source stands: the marker libjpeg has just found is read
    // but not yet taken from the source.
    const int64_t end = position(cinfo);
    skipped_ += scanBytesBefore(*plan_, end) - scanBytesBefore(*plan_, end - bytes);
}

// Asks where libjpeg reads only when the bytes last known no longer cover the part done.
void DecodeAccount::check(j_decompress_ptr cinfo, double done)
{
    if (justified(done, readKnown_ - skipped_)) return;
    readKnown_ = scanBytesBefore(*plan_, position(cinfo));
    if (!justified(done, readKnown_ - skipped_)) refuse(cinfo);
}

// Through libjpeg's error exit, which does not come back.
void DecodeAccount::refuse(j_decompress_ptr cinfo)
{
    spent_ = true;
    cinfo->err->msg_code = JERR_NOTIMPL;
    cinfo->err->error_exit(reinterpret_cast<j_common_ptr>(cinfo));
}
