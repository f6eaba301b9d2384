// The process-wide memory barrier: makes every running thread of the
// process pass a full barrier, so that code on a fast path may order a
// store before a load with a compiler barrier only while the rare side
// that must see that order issues this barrier (membarrier, private
// expedited).
#ifndef QG_DRIVER_CORE_PROCESS_BARRIER_H_
#define QG_DRIVER_CORE_PROCESS_BARRIER_H_

// Whether the barrier is available; registers the process for it at the
// first call (thread-safe). The answer never changes afterwards.
bool bNAProcessBarrierReady();

// Issues the barrier; only once bNAProcessBarrierReady answered true.
void NAProcessBarrier();

#endif  // QG_DRIVER_CORE_PROCESS_BARRIER_H_
