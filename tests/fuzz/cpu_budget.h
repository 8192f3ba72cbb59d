// Each input may cost the process at most this much CPU time; more is a finding. CPU
// time, not wall time, so a busy machine does not turn a quick input into a failure.
// libFuzzer's own -timeout counts wall time and is left as a generous hang bound.
#pragma once

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

class CpuBudget {
public:
    static constexpr time_t kSeconds = 2;

    CpuBudget() { arm(kSeconds); }
    ~CpuBudget() { arm(0); }
    CpuBudget(const CpuBudget&) = delete;
    CpuBudget& operator=(const CpuBudget&) = delete;

private:
    static void arm(time_t seconds)
    {
        static const timer_t timer = create();
        itimerspec when{};
        when.it_value.tv_sec = seconds;  // relative: from the process's CPU time now
        timer_settime(timer, 0, &when, nullptr);
    }

    static timer_t create()
    {
        struct sigaction action {};
        action.sa_handler = overspent;
        sigaction(SIGXCPU, &action, nullptr);
        sigevent event{};
        event.sigev_notify = SIGEV_SIGNAL;
        event.sigev_signo = SIGXCPU;
        timer_t timer{};
        if (timer_create(CLOCK_PROCESS_CPUTIME_ID, &event, &timer) != 0) std::abort();
        return timer;
    }

    // Aborting hands the input to libFuzzer's crash report, which saves it.
    static void overspent(int)
    {
        static const char message[] = "==fuzz== one input used more CPU time than CpuBudget allows\n";
        (void)!write(2, message, sizeof message - 1);
        std::abort();
    }
};
