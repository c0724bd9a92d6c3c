// Operating-system calls the load module uses (a small subset of the
// real-time kernel's interface).
#pragma once
#include <cstdint>

typedef uint32_t SIGSELECT;
typedef uint32_t OSBUFSIZE;
typedef uint32_t OSTIME;
typedef uint32_t PROCESS;

// Defined by the module; every signal body starts with its SIGSELECT number.
union SIGNAL;

// sel: count followed by the signal numbers; count 0 = any signal.
union SIGNAL* receive(const SIGSELECT* sel);
union SIGNAL* alloc(OSBUFSIZE size, SIGSELECT signo);
void send(union SIGNAL** sig, PROCESS to);
PROCESS sender(union SIGNAL** sig);
void free_buf(union SIGNAL** sig);
PROCESS current_process();
void stop(PROCESS pid);
void delay(OSTIME ticks);
// Debug channel.
int dbgprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

typedef void (*OSENTRYPOINT)(void);

// A process the loader creates when the module is loaded.
struct OSE_PROCESS_DEF {
    const char* name;
    OSENTRYPOINT entry;
    uint32_t priority;
    uint32_t stack_size;
};

// The module's static processes, read by the loader after the static
// initialisers have run.
extern const OSE_PROCESS_DEF ose_lm_static_processes[];
extern const uint32_t ose_lm_static_process_count;
