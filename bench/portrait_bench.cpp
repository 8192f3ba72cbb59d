// ptPortrim_C on a 12-megapixel JPEG to a 600 x 800 JPEG portrait, stage by stage, against
// the pipeline users build with OpenCV: imread, CascadeClassifier::detectMultiScale with
// the same cascade, crop, resize, imwrite. One thread each.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "bench_util.h"
#include "portrim.h"

// Builds one large scene on disk, times the library's whole call on it, then times decoding,
// detection, cropping and encoding apart, first through the library's handles and then with
// OpenCV. Each stage works on what the last run of the stage before it left in the shared
// variables, so their order matters. The OpenCV total is the sum of its four stages, while ours is
// the single measured call.
int main()
{
    cv::setNumThreads(1);
    const std::string dir = "/tmp/portrim-bench";
    std::system(("mkdir -p " + dir).c_str());
    // A 4000 x 3000 photo: the sample portrait enlarged into a larger scene.
    cv::Mat sample = cv::imread(std::string(PORTRIM_SOURCE_DIR) + "/tests/fixtures/astronaut.png");
    cv::Mat scene(3000, 4000, CV_8UC3, cv::Scalar(90, 110, 130)), big;
    cv::resize(sample, big, cv::Size(2400, 2400), 0, 0, cv::INTER_CUBIC);
    // Centred: 800 + 2400 + 800 makes 4000 across, and 300 + 2400 + 300 makes 3000 down.
    big.copyTo(scene(cv::Rect(800, 300, 2400, 2400)));
    std::string in = dir + "/scene.jpg", out = dir + "/portrait.jpg", cvOut = dir + "/portrait-cv.jpg";
    cv::imwrite(in, scene, {cv::IMWRITE_JPEG_QUALITY, 90});

    const int runs = 5;
    ptInitialize();
    const double whole = bestSeconds(runs, [&] { ptPortrim_C(&in[0], &out[0], 600, 800, 0); });

    unsigned int image = 0, portrait = 0;
    const double decode = bestSeconds(runs, [&] {
        // Each run first drops the picture of the run before, so decoded pictures don't pile up;
        // the last one stays loaded for detection and cropping.
        VZRK_FreeImage(image);
        VZRK_LoadImageFromFile(&image, &in[0]);
    });
    TFacePosition faces[512];
    int count = 0;
    // The capacity goes in as bytes, not as the number of entries.
    const double detect = bestSeconds(runs, [&] { VZRK_DetectMultipleFaces(image, &count, faces, sizeof faces); });
    VZRK_CreateEmptyImage(&portrait);
    // The crop stage as the library does it once the frame is known: cut, scale, centre-cut.
    int x1, y1, x2, y2;
    // Found once, outside the timed crop. Both corners belong to the frame, hence the + 1 in the
    // widths and heights below.
    VZRK_GetFacePosition(image, 600, 800, 1.0, 0, 0, false, &x1, &y1, &x2, &y2);
    unsigned int scaled = 0;
    VZRK_CreateEmptyImage(&scaled);
    const double crop = bestSeconds(runs, [&] {
        VZRK_CopyRect(image, x1, y1, x2, y2, portrait);
        // The larger ratio makes both sides cover the target, and the extra 0.4 pixel leaves room
        // for rounding down: a 900 x 1200 frame is scaled by 600.4 / 900, to about 600.4 x 800.5.
        VZRK_ResizeImage(portrait, std::max(600.4 / (x2 + 1 - x1), 800.4 / (y2 + 1 - y1)), scaled);
        int tw = 0, th = 0;
        VZRK_GetImageWidth(scaled, &tw);
        VZRK_GetImageHeight(scaled, &th);
        VZRK_CopyRect(scaled, tw / 2 - 300, th / 2 - 400, tw / 2 + 299, th / 2 + 399, portrait);
    });
    VZRK_FreeImage(scaled);
    const double encode = bestSeconds(runs, [&] { VZRK_SaveImageToFile(portrait, &out[0]); });

    cv::CascadeClassifier cascade("/usr/share/opencv4/haarcascades/haarcascade_frontalface_alt.xml");
    cv::Mat photo, grey;
    std::vector<cv::Rect> found;
    const double cvDecode = bestSeconds(runs, [&] { photo = cv::imread(in); });
    const double cvDetect = bestSeconds(runs, [&] {
        cv::cvtColor(photo, grey, cv::COLOR_BGR2GRAY);
        cascade.detectMultiScale(grey, found, 1.1, 3, 0, cv::Size(40, 40));
    });
    cv::Mat cropped;
    const double cvCrop = bestSeconds(runs, [&] {
        if (found.empty()) return;
        cv::Rect f = found[0];
        // A face 1000 wide gives hw 600 and hh 800, so a 1200 x 1600 frame in the portrait's 3:4
        // shape. The intersection keeps it inside the photo, as taking a part of a cv::Mat
        // requires.
        const int cx = f.x + f.width / 2, cy = f.y + f.height / 2, hw = int(f.width * 0.6), hh = hw * 4 / 3;
        cv::Rect frame = cv::Rect(cx - hw, cy - hh, 2 * hw, 2 * hh) & cv::Rect(0, 0, photo.cols, photo.rows);
        cv::resize(photo(frame), cropped, cv::Size(600, 800), 0, 0, cv::INTER_AREA);
    });
    const double cvEncode = bestSeconds(runs, [&] { cv::imwrite(cvOut, cropped); });

    std::printf("12 MP JPEG (4000 x 3000) to a 600 x 800 JPEG portrait, one thread, best of %d\n", runs);
    std::printf("faces: ours %d (three turned passes + fine angle search), OpenCV %zu\n", count, found.size());
    std::printf("%-8s %10s %10s\n", "stage", "ours ms", "OpenCV ms");
    std::printf("%-8s %10.1f %10.1f\n", "decode", decode * 1e3, cvDecode * 1e3);
    std::printf("%-8s %10.1f %10.1f\n", "detect", detect * 1e3, cvDetect * 1e3);
    std::printf("%-8s %10.1f %10.1f\n", "crop", crop * 1e3, cvCrop * 1e3);
    std::printf("%-8s %10.1f %10.1f\n", "encode", encode * 1e3, cvEncode * 1e3);
    std::printf("%-8s %10.1f %10.1f   (ours: one ptPortrim_C call)\n", "total", whole * 1e3,
                (cvDecode + cvDetect + cvCrop + cvEncode) * 1e3);
    VZRK_FreeImage(image);
    VZRK_FreeImage(portrait);
    ptFinalize();
    return 0;
}
